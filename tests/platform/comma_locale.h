#pragma once
// Switches the process to a locale whose decimal separator is a comma, as GTK does from the
// user's environment, and back to "C" afterwards.
#include <clocale>
#include <cstring>
#include <locale>

class CommaLocale {
  public:
    CommaLocale() {
        for (const char* Name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR",
              "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
            if (std::setlocale(LC_ALL, Name) &&
                std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                try {
                    std::locale::global(std::locale(Name));
                } catch (...) {
                    // The C library accepted it; the C++ side keeps the classic locale then.
                }
                Active = true;
                return;
            }
        }
        std::setlocale(LC_ALL, "C");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active = false;
};
