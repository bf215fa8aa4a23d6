// Right-button release -> the menu mapped, at the first opening and at a
// later one, with fontconfig's cache as the machine has it and with none.
#include "bench.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bench {

void Bench::menus()
{
    namespace fs = std::filesystem;
    std::fprintf(stderr, "menus ");
    const fs::path cold = r().dir() / "fontconfig-cold";
    for (int round = 0; round < rounds(); ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool isCold = (round + k) % 2 == 1;
            rig::Environment env;
            if (isCold) {
                // The system's fonts and rules, and a cache directory of
                // this round's own, empty.
                const fs::path dir = cold / std::to_string(round);
                fs::create_directories(dir / "cache");
                std::ofstream conf(dir / "fonts.conf");
                conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                        "<fontconfig>\n  <dir>/usr/share/fonts</dir>\n  <dir>/usr/local/share/fonts</dir>\n"
                        "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
                        "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n";
                env["FONTCONFIG_FILE"] = (dir / "fonts.conf").string();
            }
            const std::string suffix = isCold ? ", fontconfig cold" : ", fontconfig warm";
            Running run = launch({grumpel::executable()}, "Grumpel", env);
            // As a person would: a moment after the window came up.
            std::this_thread::sleep_for(Millis(1000));
            for (const char* which : {"first menu opening", "later menu opening"}) {
                const TimePoint t = grumpel::rightClick(r(), centre(run));
                const auto menu = menuOf(run, t);
                samples().add(std::string("release -> ") + which + suffix, "Grumpel",
                              menu ? std::optional(ms(menu->mapped - t)) : std::nullopt);
                desk().key("Escape");
                if (menu)
                    desk().waitUnmapped(menu->window, Millis(2000), menu->mapped);
                std::this_thread::sleep_for(Millis(300));
            }
            end(run);
        }
        std::fprintf(stderr, ".");
    }
    fs::remove_all(cold);
    std::fprintf(stderr, "\n");
}

}  // namespace bench
