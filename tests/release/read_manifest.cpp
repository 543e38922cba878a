// zemvo-read-manifest FILE HOST
//
// Reads a manifest with the program's own decoder and prints what a program that pins a
// release key takes from it for amd64, one field a line: the version, the download
// address (checked against HOST as the program checks it against its update host), the
// digest and the signature, both as the program keeps them. When the program would
// refuse the manifest, prints the Russian message it would show and exits with 1.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "update/update.h"

int main(int argc, char** argv) {
  using namespace zemvo;
  if (argc != 3) {
    std::cerr << "usage: zemvo-read-manifest FILE HOST\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto fail = [](std::string_view message) {
    std::cout << message << '\n';
    return 1;
  };
  const std::optional<remoteVersionPayload> manifest = decodeRemoteVersionPayload(body);
  if (!in || !manifest) {
    return fail(updateText::badManifest);
  }
  if (MaybeError error = parseUpdateURL(manifest->WinAmd64, argv[2]).error) {
    return fail(*error);
  }
  const auto entry = [](const auto& map) {
    const auto it = map.find("Zemvo-Windows-amd64.exe");
    return it == map.end() ? std::string() : it->second;
  };
  const std::string digest = normalizeSHA256(entry(manifest->WindowsSHA256));
  if (!isValidSHA256Hex(digest)) {
    return fail(updateText::missingDigest);
  }
  const std::string signature = entry(manifest->WindowsSignature);
  if (MaybeError error = checkSignatureForm(signature)) {
    return fail(*error);
  }
  std::cout << manifest->WindowsVersion << '\n'
            << manifest->WinAmd64 << '\n'
            << digest << '\n'
            << signature << '\n';
  return 0;
}
