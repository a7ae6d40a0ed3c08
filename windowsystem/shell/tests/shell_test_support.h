/*
 * Gives each test a fresh temporary folder as its home and puts the environment back afterwards.
 * The variables belong to the whole process, so what SetUp saves is what TearDown restores before
 * it deletes the folder.
 */
#pragma once
// A private folder per test with HOME and the XDG base folders pointing into it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace shelltest {

namespace fs = std::filesystem;

class ShellHome : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/lm-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PATH"}) {
            const char* v = std::getenv(name);
            // nullopt marks a variable that was not set, so TearDown can unset it again instead of
            // leaving it empty.
            saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        setenv("HOME", (root / "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        fs::create_directories(root / "home");
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path home() const { return root / "home"; }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root;
    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace shelltest
