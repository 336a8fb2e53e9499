#pragma once
// Every shell test starts from a fresh headless backend, no forms, and a
// settings folder of its own (the settings file follows XDG_CONFIG_HOME).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Unit1.h"
#include "platform/headless/Headless.h"
#include "settings/SettingsFile.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::Reset();
        Form1 = nullptr;
        std::string pattern = (std::filesystem::temp_directory_path() / "miaulet-shell-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        configHome = pattern;
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // A plain X11 (or Windows) desktop, whatever session runs the tests.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
    }

    void TearDown() override
    {
        headless::Reset();
        Form1 = nullptr;
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(configHome, ignored);
    }

    TForm1& CreateOverlay(int screenWidth = 1024, int screenHeight = 768)
    {
        headless::SetScreenSize(screenWidth, screenHeight);
        Application.CreateForm(Form1);
        headless::ClearEvents();  // what creation itself reported is not the test's business
        return *Form1;
    }

    const CatActor& Cat() const { return *Form1->cat(); }

    static void WriteSettings(const std::string& lines)
    {
        std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
        std::ofstream(SettingsPath()) << "[Settings]\n" << lines;
    }

    static bool SettingsExist() { return std::filesystem::exists(SettingsPath()); }

    static std::string ReadSettings()
    {
        std::ostringstream text;
        text << std::ifstream(SettingsPath()).rdbuf();
        return text.str();
    }

    static int WholeWindowInvalidations()
    {
        int n = 0;
        for (const auto& inv : headless::Invalidations())
            n += inv.Whole ? 1 : 0;
        return n;
    }

    std::filesystem::path configHome;
};
