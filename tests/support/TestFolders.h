// Moves the station's machine-wide and per-user folders into a fresh temporary folder for the
// lifetime of the object, so that a test never touches the real ones.
#pragma once

#include <string>

class TestFolders {
public:
    TestFolders();
    ~TestFolders();
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

    const std::string& root() const { return root_; }
    std::string commonRoot() const { return root_ + "/common"; }
    std::string userRoot() const { return root_ + "/user"; }

private:
    std::string root_;
    std::string savedCommon_, savedUser_;
    bool hadCommon_ = false, hadUser_ = false;
};
