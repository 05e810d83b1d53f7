// The wall tool's readers of wall files and the list on any bytes: the entries of a wall cover
// its bytes exactly, one after the other; a list rewrite only ever drops or replaces lines of
// the one wall, keeping the rest; the rendered picture becomes HTML whose only markup is ours.
#include "fuzz/fuzz_support.h"
#include "walltool/wallfiles.h"
#include "walltool/wallrender.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    WallFileView view;
    view.Bytes = std::string(bytes);
    SplitEntries(view);
    std::size_t covered = view.HeadSize;
    for (const WallEntrySpan& e : view.Entries) {
        Check(e.Offset == covered && e.Size > 0);
        covered += e.Size;
    }
    Check(covered == size);

    const uint8_t wall = uint8_t(size % HighestWall + 1);
    bool found = false;
    const std::string dropped = RewriteWallList(bytes, wall, "", found);
    Check(dropped.size() <= size);
    Check(found || dropped == bytes);
    bool again = false;
    Check(RewriteWallList(dropped, wall, "", again) == dropped && !again);

    WallPicture picture;
    RenderAnsi(WallStartColour, bytes, picture);
    Check(picture.Rows.size() <= MaxPictureRows);
    const std::string html = PictureToHtml(picture, {});
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::string_view tag = std::string_view(html).substr(at, 6);
        Check(tag == "<span " || tag == "</span" || tag == "<div c" || tag == "</div>");
    }
    return 0;
}
