/*
 * Reads and writes per-application settings under the current user's registry tree, at
 * "Software\company\application\section". Each call opens its section key afresh. Reads never
 * create the key, and they return the caller's default when the key or value is missing or the
 * value has the wrong type or size. Writes create missing keys. Strings are stored with a trailing
 * zero byte that reads strip, and integers are stored as four bytes through put32 and read back
 * through get32.
 */
#include "platform/registry/profile.h"

#include "platform/bytes/little_endian.h"
#include "platform/registry/registry.h"

#include <cstdint>

namespace platform {

namespace {

// Joins the key and section with a backslash. Success means registry_key::open returned 0, and
// create decides whether missing keys are made.
bool open_section(const std::string& key, const std::string& section, bool create, registry_key& out)
{
    return out.open(registry_root::current_user, key + "\\" + section, create) == 0;
}

} // namespace

registry_profile::registry_profile(const std::string& company, const std::string& application)
    : m_key("Software\\" + company + "\\" + application)
{
}

std::string registry_profile::get_string(
    const std::string& section, const std::string& entry, const std::string& default_value) const
{
    registry_key key;
    registry_value value;
    if (!open_section(m_key, section, false, key) || key.query(entry, value) != 0
        || value.type != registry_type::sz)
        return default_value;
    std::string text(value.data.begin(), value.data.end());
    // Only one trailing zero is removed, the one write_string appends, and a value stored without
    // one is returned whole.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

unsigned registry_profile::get_int(
    const std::string& section, const std::string& entry, unsigned default_value) const
{
    registry_key key;
    registry_value value;
    // Requiring exactly four bytes keeps get32 from reading past a shorter value.
    if (!open_section(m_key, section, false, key) || key.query(entry, value) != 0
        || value.type != registry_type::dword || value.data.size() != 4)
        return default_value;
    return get32(value.data.data());
}

bool registry_profile::write_string(
    const std::string& section, const std::string& entry, const std::string& value)
{
    registry_key key;
    if (!open_section(m_key, section, true, key))
        return false;
    registry_value stored { registry_type::sz, std::vector<unsigned char>(value.begin(), value.end()) };
    // The terminator is stored as part of the value, so get_string must strip it.
    stored.data.push_back(0);
    return key.set(entry, stored) == 0;
}

bool registry_profile::write_int(const std::string& section, const std::string& entry, int value)
{
    registry_key key;
    if (!open_section(m_key, section, true, key))
        return false;
    registry_value stored { registry_type::dword, std::vector<unsigned char>(4) };
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and get_int, being unsigned,
    // does not give back -1.
    put32(stored.data.data(), static_cast<std::uint32_t>(value));
    return key.set(entry, stored) == 0;
}

} // namespace platform
