// What the settings record's tests share: a private hard-disk root with its save folder, a
// registry naming a language and a hardware type, the log open, a short clock measurement, a
// fixed computer name, cleared keyboards, and the record back to zeros around every case.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "platform/win/win.h"
#include "tests/support/engine_test.h"
#include "tools/datakit/config_writer.h"

// The offsets where two images differ, with both bytes ("" when they are the same).
inline std::string Differences(const std::vector<uint8_t>& actual,
                               const std::vector<uint8_t>& expected)
{
    std::string text;
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    int nShown = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i] && nShown++ < 16)
            text += "byte " + std::to_string(i) + ": " + std::to_string(actual[i]) + " not " +
                    std::to_string(expected[i]) + "\n";
    if (nShown > 16)
        text += std::to_string(nShown - 16) + " more\n";
    return text;
}

class RecordTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        DkTempHeapInit(64 * 1024);
        DkHeapInit(256 * 1024);
        std::filesystem::create_directories(SaveDir());
        DkSetHardDrivePath("c:\\dezor");
        SetRegistry("ENGLISH", "0");
        // The defaults measure the processor's clock: briefly here.
        DkSetClockMeasureCounts(1000);
        WinSetHostNameForTests("testhost");
        for (DK_CONTROLLER& c : gaControllers)
            c = DK_CONTROLLER{};
        GameInfo_ResetForTests();
    }
    void TearDown() override
    {
        GameInfo_ResetForTests();
        WinSetHostNameForTests(nullptr);
        DkSetClockMeasureCounts(0);
        CaptureOutput([] { DkCallAllDestructors(); });
        DkResetDataPathsForTests();
        LoggedTest::TearDown();
    }

    // The installation's "Language" and "Hardware" values.
    void SetRegistry(const std::string& language, const std::string& hardware)
    {
        env.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00]\nLanguage=" +
                          language + "\nHardware=" + hardware + "\n");
    }
    // The log since the last call (the log starts again empty).
    std::string TakeLog()
    {
        const std::string text = Log();
        DkOpenLogFile("c:\\error.txt");
        return text;
    }

    std::string SaveDir() const { return env.DriveC() + "/dezor/save"; }
    std::string ConfigPath() const { return SaveDir() + "/diVevov.cfg"; }
    // The configuration file the data kit writes for these entries.
    void WriteConfig(const std::string& entries) const
    {
        datakit::WriteConfigFile(ConfigPath(), entries);
    }
    void WriteConfigBytes(const std::vector<uint8_t>& bytes) const
    {
        WriteWholeFile(ConfigPath(), std::string(bytes.begin(), bytes.end()));
    }
    // Loads the configuration file; its reports in `reports`. The main heap gives nothing back
    // before a reset, and a run loads the file once: each load here starts on an empty heap.
    void Load()
    {
        DkHeapReset();
        reports = CaptureOutput([] { GameInfo_LoadConfig(); });
    }
    // The record with defaults, as a first run makes it.
    void Defaults()
    {
        reports = CaptureOutput([] { GameInfo_Initialise(pGameInfo); });
    }

    static uint8_t* Info() { return reinterpret_cast<uint8_t*>(pGameInfo); }
    static uint8_t* Game() { return reinterpret_cast<uint8_t*>(gpGame_Data); }
    static std::vector<uint8_t> InfoBytes() { return {Info(), Info() + GAME_INFO_SIZE}; }

    std::string reports;
};
