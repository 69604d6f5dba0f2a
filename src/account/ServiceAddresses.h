#pragma once

// The maker's addresses, kept together so that a rebrand or a move touches one file.
namespace service
{
    inline constexpr const char* defaultApiBase = "https://account.glaze.example";
    inline constexpr const char* homePage = "https://glaze.example";
    inline constexpr const char* contactPage = "https://glaze.example/contact";
    inline constexpr const char* supportPage = "https://glaze.example/support";

    // Overrides the account service's base URL, e.g. to point at the local service.
    inline constexpr const char* apiOverrideVariable = "GV_HUB_API";
} // namespace service
