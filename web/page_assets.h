#ifndef STACJA_WEB_PAGE_ASSETS_H_
#define STACJA_WEB_PAGE_ASSETS_H_

namespace stacja::web {

// The station page: one HTML file, its script and its style sheet, served
// as they are (no build step, no framework).
extern const char* const kIndexHtml;
extern const char* const kAppJs;
extern const char* const kAppCss;

}  // namespace stacja::web

#endif  // STACJA_WEB_PAGE_ASSETS_H_
