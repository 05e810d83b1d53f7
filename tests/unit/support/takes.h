#pragma once
// Whether a routine can be called with arguments of the given types: the compile-time checks
// that the screen's, the writers' and the direct drawing's routines take a place only as a
// ScreenPosition and a colour only as a Colours, never as loose numbers in some order.
#include <type_traits>

template <auto Routine, typename... Arguments>
constexpr bool Takes = std::is_invocable_v<decltype(Routine), Arguments...>;
