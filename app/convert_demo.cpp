// zemvo-demo: shows what the layout conversion does to each word it is given
// (arguments, or whitespace-separated words from standard input).

#include <cstdio>
#include <iostream>
#include <string>

#include "convert/convert.h"
#include "text/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Words with Latin letters go to Russian, everything else to English (so that
// the number rules show: «3,5» → «3.5»).
void show(const std::string& word) {
  bool latin = false;
  for (char32_t c : zemvo::text::decodeUtf8(word)) latin = latin || zemvo::text::isASCIILetter(c);
  std::cout << word << " → " << zemvo::smartConvert(word, latin) << '\n';
}

}  // namespace

#ifdef _WIN32
// Windows hands arguments over in UTF-16; the ANSI argv would lose Cyrillic.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // UTF-8 bytes out as they are, LF line ends
  auto arg = [&](int i) {
    return zemvo::text::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i])));
  };
#else
int main(int argc, char** argv) {
  auto arg = [&](int i) { return std::string(argv[i]); };
#endif
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) show(arg(i));
    return 0;
  }
  for (std::string word; std::cin >> word;) show(word);
  return 0;
}
