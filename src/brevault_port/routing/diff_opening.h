// A diff known from its first lines: the file header that opens it and the
// hunk header right after, or git format-patch's mail line. Read with byte
// compares before any sample is taken, so a small diff costs routing a few
// hundred instructions instead of a whole sample.
#pragma once

#include <string_view>

namespace brevault_port::routing {

// True when `text` opens with a diff's file header ("diff --git ",
// "diff --cc ", "diff -u ...", "Index: " or "--- " over "+++ "), only header
// lines after it and then a hunk header, within its first few lines; or with
// "From <40 hex digits> Mon Sep 17 00:00:00 2001", the line git format-patch
// starts each patch mail with. What follows is not read: that opening is
// conclusive, whatever the rest of the text holds.
bool opens_as_diff(std::string_view text);

// "@@ -12,3 +12,4 @@", "@@@ -1,4 -1,4 +1,8 @@@": a unified or combined
// hunk header (the lines' shape test and the opening share it).
bool is_hunk_header(std::string_view line);

}  // namespace brevault_port::routing
