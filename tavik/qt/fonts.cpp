/*
 * Turns the engine's font names into installed font files through a fixed table. The first lookup
 * registers the files with Qt and stores, for each table row, the family and weight of the first
 * file that loads; later lookups read that stored result. MAPPINGS and installed() share row
 * indexes, so a name's position in one finds its choice in the other.
 */
#include "tavik/qt/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <array>
#include <cmath>

namespace tavik::qt {

namespace {

// The weight is what mapped_font() requests along with the family; it is not read from the file.
struct FontFile {
    const char* path;
    QFont::Weight weight;
};

struct Mapping {
    const char* name;                 // what the engine asks for
    std::array<FontFile, 3> choices;  // first present file wins
};

constexpr const char* LATO_BLACK = "/usr/share/fonts/truetype/lato/Lato-Black.ttf";
constexpr const char* NOTO_BOLD = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
constexpr const char* LIBERATION_BOLD =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
constexpr const char* LIBERATION_REGULAR =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

const std::array<Mapping, 2> MAPPINGS = {{
    {"Arial Black",
     {{{LATO_BLACK, QFont::Black}, {NOTO_BOLD, QFont::Bold}, {LIBERATION_BOLD, QFont::Bold}}}},
    {"Arial",
     {{{LIBERATION_REGULAR, QFont::Normal},
       {LIBERATION_BOLD, QFont::Bold},
       {NOTO_BOLD, QFont::Normal}}}},
}};

struct Installed {
    QString family;
    QFont::Weight weight = QFont::Normal;
};

std::array<Installed, MAPPINGS.size()>& installed() {
    static std::array<Installed, MAPPINGS.size()> table;
    return table;
}

// Registers a file once; returns its family name, or empty when it cannot be read.
QString register_file(const char* path) {
    static QHash<QString, QString> done;
    const QString p = QString::fromUtf8(path);
    if (auto it = done.find(p); it != done.end()) return it.value();
    QString family;
    if (QFile::exists(p)) {
        const int id = QFontDatabase::addApplicationFont(p);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id >= 0 && !families.isEmpty()) family = families.first();
    }
    // Failures are remembered too, as an empty family, so a missing file is not looked for again
    // while the process runs.
    done.insert(p, family);
    return family;
}

// The match is exact, including case; -1 means the name has no mapping.
int mapping_index(const std::string& family) {
    for (std::size_t i = 0; i < MAPPINGS.size(); ++i)
        if (family == MAPPINGS[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace

void install_fonts() {
    static bool done = false;
    if (done) return;
    done = true;
    // Liberation Sans comes in its bold cut too, so "Arial" with bold finds a real bold face.
    register_file(LIBERATION_BOLD);
    for (std::size_t i = 0; i < MAPPINGS.size(); ++i) {
        for (const FontFile& f : MAPPINGS[i].choices) {
            const QString family = register_file(f.path);
            // If no choice loads, the row keeps its empty family, which mapped_font() turns into
            // nullopt.
            if (family.isEmpty()) continue;
            installed()[i] = {family, f.weight};
            break;
        }
    }
}

QString mapped_family(const std::string& family) {
    install_fonts();
    const int i = mapping_index(family);
    // Also empty for a mapped name when none of its files loaded.
    return i < 0 ? QString() : installed()[static_cast<std::size_t>(i)].family;
}

std::optional<QFont> mapped_font(const std::string& family, double size, bool bold) {
    install_fonts();
    const int i = mapping_index(family);
    if (i < 0) return std::nullopt;
    const Installed& chosen = installed()[static_cast<std::size_t>(i)];
    if (chosen.family.isEmpty()) return std::nullopt;
    QFont f(chosen.family);
    // Stage units are pixels of the 800x480 stage; layouts must not depend on the screen's DPI.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    // Bold only ever raises the weight: Arial from the regular Liberation file goes from Normal to
    // Bold, while Arial Black from Lato stays Black instead of dropping to Bold.
    f.setWeight(bold && chosen.weight < QFont::Bold ? QFont::Bold : chosen.weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

}  // namespace tavik::qt
