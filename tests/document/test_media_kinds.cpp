/*
 * Checks that media_kind judges a file by its last extension alone, ignoring case, whether it is
 * given a bare name, a path or a URL. A missing or empty extension, like an empty name, gives
 * Other.
 */
#include <gtest/gtest.h>

#include "document/media_kinds.h"

using vimbrel::MediaKind;

TEST(MediaKinds, ExtensionsInAnyCaseOfPathsAndUrls) {
    const struct {
        const char* file;
        MediaKind kind;
    } cases[] = {
        {"PXL_0001.MP4", MediaKind::Video},
        {"IMG_0001.MOV", MediaKind::Video},
        {"/home/a/clip.mkv", MediaKind::Video},
        {"vimbrel-storage:/vimbrel/rsc/holiday.3GP", MediaKind::Video},
        {"IMG_2041.JPG", MediaKind::Picture},
        {"IMG_5000.HEIC", MediaKind::Picture},
        {"scan.Tiff", MediaKind::Picture},
        {"file:///x/y.webp", MediaKind::Picture},
        {"song.Mp3", MediaKind::Music},
        {"voice.opus", MediaKind::Music},
        {"notes.txt", MediaKind::Other},
        {"README", MediaKind::Other},
        {"trailing.", MediaKind::Other},
        {"folder.mp4/file", MediaKind::Other},  // the extension of a folder is not the file's
        {"", MediaKind::Other},
    };
    // The streamed file name is what identifies the failing row.
    for (const auto& c : cases) EXPECT_EQ(vimbrel::media_kind(c.file), c.kind) << c.file;
}
