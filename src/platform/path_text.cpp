/*
 * Adds or removes one trailing slash; a doubled slash at the end loses only one.
 */
#include "platform/path_text.h"

std::string WithTrailingSlash(std::string_view Dir) {
    std::string Out(Dir);
    if (!Out.ends_with('/')) Out += '/';
    return Out;
}

std::string_view WithoutTrailingSlash(std::string_view Dir) {
    if (Dir.ends_with('/')) Dir.remove_suffix(1);
    return Dir;
}
