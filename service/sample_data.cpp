/*
 * Fills a new data folder with the house advertisement, the logo and the catalogue, then writes a
 * marker file that makes later calls return at once. The marker comes last, so an installation
 * that failed halfway is repeated in full on the next call.
 */
#include "service/sample_data.h"

#include <filesystem>

#include "service/files.h"

namespace vimbrel::service {
namespace {

namespace fs = std::filesystem;

// Copies the tree `from` into `to` through temporary names: a file appears whole or not at all.
bool copy_tree(const fs::path& from, const fs::path& to, const std::string& tmp_dir,
               std::string& error) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The path below `from` is kept below `to`: from/music/a.mp3 becomes to/music/a.mp3.
        const fs::path rel = fs::relative(it->path(), from, ec);
        const fs::path target = to / rel;
        if (it->is_directory()) {
            if (!make_dirs(target.string())) return error = "cannot make " + target.string(), false;
            continue;
        }
        std::string data;
        if (!read_small_file(it->path().string(), data))
            return error = "cannot read " + it->path().string(), false;
        // The walk need not be relied on to have made the parent, so it is made here before the
        // write.
        if (!make_dirs(target.parent_path().string()) ||
            !write_file_atomic(target.string(), data, tmp_dir))
            return error = "cannot write " + target.string(), false;
    }
    // A failed step of the walk also ends the loop, so only ec tells a complete copy from a broken
    // one.
    if (ec) return error = "cannot read " + from.string() + ": " + ec.message(), false;
    return true;
}

}  // namespace

bool install_samples(Context& ctx, std::string& error) {
    const fs::path sample = VIMBREL_SERVICE_SAMPLE_DIR;
    const std::string marker = ctx.settings.data_dir + "/samples-installed";
    if (fs::exists(marker)) return true;
    if (!copy_tree(sample / "house", ctx.house_dir, ctx.tmp_dir, error)) return false;
    std::string logo;
    // The logo is optional: failing to read or write it does not fail the installation.
    if (read_small_file(VIMBREL_HELPERS_DIR "/vimbrel_logo.png", logo))
        write_file_atomic(ctx.house_dir + "/logo.png", logo, ctx.tmp_dir);
    const fs::path catalogue = VIMBREL_SERVICE_CATALOGUE_DIR;
    if (fs::exists(catalogue) && !copy_tree(catalogue, ctx.download_dir, ctx.tmp_dir, error))
        return false;
    return write_file_atomic(marker, "the sample catalogue and advert are installed\n",
                             ctx.tmp_dir) ||
           (error = "cannot write " + marker, false);
}

}  // namespace vimbrel::service
