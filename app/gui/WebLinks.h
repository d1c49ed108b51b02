#pragma once
// Addresses the menus and the about box open in the default browser or mail program. Kept in one
// place so a release can point them elsewhere.
namespace tovel::gui {

inline constexpr const char* UrlHome = "https://tovel.example/pdf-merger/";
inline constexpr const char* UrlDonate = "https://tovel.example/donate/";
inline constexpr const char* MailSupport = "support@tovel.example";

struct TWebLink {
  const char* Caption;
  const char* Url;
};

// "Software": the maker's other programs.
inline constexpr TWebLink SoftwareLinks[] = {
    {"Tovel PDF Splitter", "https://tovel.example/pdf-splitter/"},
    {"Tovel Image to PDF", "https://tovel.example/image-to-pdf/"},
    {"Tovel PDF Password Remover", "https://tovel.example/pdf-password-remover/"},
};

// "Online": PDF services in the browser.
inline constexpr TWebLink OnlineLinks[] = {
    {"Cut PDF Online", "https://tovel.example/online/cut-pdf/"},
    {"Merge PDF Online", "https://tovel.example/online/merge-pdf/"},
};

}  // namespace tovel::gui
