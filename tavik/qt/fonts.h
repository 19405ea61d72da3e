// The fonts behind the engine's font names. The engine asks for "Arial Black" (captions) and
// "Arial" (the editor); neither ships with Debian, and fontconfig's own fallback would give a
// regular-weight sans. So each name is mapped explicitly to a font file that the setup script
// installs: "Arial Black" to Lato Black (fonts-lato), "Arial" to Liberation Sans
// (fonts-liberation2, metric-compatible). Captions therefore look the same on every machine.
#pragma once

#include <QFont>
#include <QString>
#include <optional>
#include <string>

namespace tavik::qt {

// Registers the mapped font files with the application's font database. Idempotent; needs a
// QGuiApplication. mapped_font() calls it on first use.
void install_fonts();

// The font for an engine font name that has a mapping, `size` pixels high (stage units), with
// hinting off; nullopt for other names. When the mapped file is missing, a heavy (or regular)
// sans from the other installed files stands in.
std::optional<QFont> mapped_font(const std::string& family, double size, bool bold = false);

// The family actually used for an engine font name after install_fonts() (empty if unmapped).
QString mapped_family(const std::string& family);

}  // namespace tavik::qt
