#pragma once
// Drop-file intake: DORINFO1.DEF into CallerInfo.
void GetDorinfo();
