// Arbitrary settings files through the reader. Whatever the file holds, every option comes
// out inside its range, every text is one the file can carry, and what the writer then writes
// reads back to the same values (texts byte for byte).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/options.h"
#include "frontend/settings_file.h"
#include "machine/memory.h"

namespace {

struct Snapshot {
    float speed;
    int exitMsg, autoLoad, pcKeyb, focus, timing, model, second, modelType, drawMode, drawSize, shader;
    int sound, volume, effect, ay, freq, bits, output, disRom, disSv, wav, mx, rtc, usb;
    std::string rom, fil, spool, usbDir;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take()
{
    return {opt_emulation_speed, opt_exit_msg,    int(opt_auto_load), int(opt_pc_keyb),   int(opt_focus_on),
            opt_timing_type,     opt_model,       g_optModelSecond,   opt_model_type,     opt_DrawMode,
            opt_DrawSize,        opt_shader,      int(opt_snd_sound), opt_snd_volume,     opt_effect,
            int(opt_snd_aysound), int(opt_snd_freq), opt_snd_soundbits, opt_snd_output,  int(opt_dis_rom),
            int(opt_dis_sv),     int(opt_wav_sound), int(opt_aquariusMX), int(opt_RTC_on), opt_usbbasic,
            aquarius_rom,        opt_current_fil_dir, opt_current_spool_dir, opt_current_usb_dir};
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool Folder(const std::string& f) { return !f.empty() && f.back() == '/'; }

std::string s_root;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_root.empty()) {
        s_root = (std::filesystem::temp_directory_path() / ("pelloran_settings_fuzz_" + std::to_string(getpid()))).string();
        for (const char* d : {"/prog/roms", "/prog/files", "/prog/text", "/prog/usb", "/config"})
            std::filesystem::create_directories(s_root + d);
        g_programFolder = s_root + "/prog";
        g_defaultRomFolder = g_programFolder + "/roms/";
        g_configFolder = s_root + "/config";
        std::atexit([] { std::filesystem::remove_all(s_root); });   // the run's end removes what it made
    }
    if (std::FILE* f = std::fopen(ConfigFilePath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ReadConfigFile();
    const Snapshot read = Take();
    Check(read.speed >= 10.0f && read.speed <= 1000.0f);
    Check(read.timing == 1 || read.timing == 2);
    Check(read.drawSize >= 1 && read.drawSize <= 4);
    Check(read.drawMode <= 2 && read.shader <= 5 && read.modelType <= 5 && read.model <= 1);
    Check(read.freq == 11025 || read.freq == 22050 || read.freq == 44100);
    Check(read.bits == 8 || read.bits == 16);
    Check(read.volume <= 100 && read.effect <= 2 && read.output <= 2 && read.usb <= 2);
    // No text holds what the file cannot carry back: a NUL or a carriage return.
    for (const std::string& t : {read.rom, read.fil, read.spool, read.usbDir, opt_current_rom_dir})
        Check(!t.empty() && t.find('\0') == std::string::npos && t.find('\r') == std::string::npos);
    Check(Folder(read.fil) && Folder(read.spool) && Folder(read.usbDir) && Folder(opt_current_rom_dir));
    Check(g_outputWidth >= 1 && g_outputHeight >= 1);

    if (opt_aquariusMX)   // the expander's forced expansion is put back before a write
        opt_model_type = g_savedModelType;
    if (WriteConfigFile() == 0) {
        ReadConfigFile();
        Snapshot again = Take();
        Snapshot expected = read;
        expected.speed = static_cast<float>(static_cast<int>(read.speed));
        Check(again == expected);
    }
    return 0;
}
