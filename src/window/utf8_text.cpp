/*
 * Returns the text unchanged when it is empty or already valid UTF-8; otherwise copies GLib's
 * repaired version and frees GLib's buffer.
 */
#include "window/utf8_text.h"

#include <glib.h>

std::string ValidUtf8(std::string_view Text) {
    const auto Size = static_cast<gssize>(Text.size());
    if (Text.empty() || g_utf8_validate(Text.data(), Size, nullptr)) return std::string(Text);
    gchar* Valid = g_utf8_make_valid(Text.data(), Size);
    std::string Out(Valid);
    g_free(Valid);
    return Out;
}
