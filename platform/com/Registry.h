// The registry store: two hives (machine-wide and per user) of keys with typed values,
// kept as text files and shared between processes (each change is made under an exclusive
// file lock and written by replacing the file, so a reader never sees half a change).
//
// Key paths use "\" between parts, as the platform they stand in for; names compare without
// regard to ASCII case and keep the case they were created with. The empty value name is the
// key's default value.
//
// A missing or unreadable hive file reads as an empty hive; the next change replaces it (the old
// bytes are kept beside it as "<hive file>.corrupt"). File format: see RegistryTree.h.
//
// Locations: the machine hive is "<common data folder>/registry-machine.txt", the user hive
// "<user config folder>/registry-user.txt" (see platform/sys/Folders.h; both relocatable by
// environment variables for tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HResult.h"

enum class RegHive { Machine, User };  // HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER

enum class RegType : uint32_t { String = 1, Binary = 3, Dword = 4 };  // REG_SZ, REG_BINARY, REG_DWORD

struct RegValue {
    std::string name;
    RegType type = RegType::String;
    std::string text;            // REG_SZ (UTF-8)
    std::vector<uint8_t> bytes;  // REG_BINARY
    uint32_t dword = 0;          // REG_DWORD
};

namespace registry {

// Path of the file that holds a hive.
std::string hivePath(RegHive hive);

bool keyExists(RegHive hive, const std::string& key);
// Creates the key and every missing parent. REGDB_E_WRITEREGDB when the hive cannot be written.
HRESULT createKey(RegHive hive, const std::string& key);
// Deletes the key with all its sub-keys and values; S_FALSE when it did not exist, E_INVALIDARG
// for the hive's root (empty path).
HRESULT deleteKey(RegHive hive, const std::string& key);
// S_FALSE when the value (or its key) did not exist.
HRESULT deleteValue(RegHive hive, const std::string& key, const std::string& name);

// Setting a value creates its key.
HRESULT setString(RegHive hive, const std::string& key, const std::string& name, const std::string& value);
HRESULT setDword(RegHive hive, const std::string& key, const std::string& name, uint32_t value);
HRESULT setBinary(RegHive hive, const std::string& key, const std::string& name, const std::vector<uint8_t>& value);

// A value of another type than asked counts as absent.
std::optional<std::string> getString(RegHive hive, const std::string& key, const std::string& name);
std::optional<uint32_t> getDword(RegHive hive, const std::string& key, const std::string& name);
std::optional<std::vector<uint8_t>> getBinary(RegHive hive, const std::string& key, const std::string& name);
std::optional<RegValue> getValue(RegHive hive, const std::string& key, const std::string& name);

// Direct sub-key names (as created) and values of a key, in the order they were created.
std::vector<std::string> subKeys(RegHive hive, const std::string& key);
std::vector<RegValue> values(RegHive hive, const std::string& key);

}  // namespace registry
