// SPDX-License-Identifier: MIT
// Nodelist texts that the tests share: lines joined with CR LF, and the 21-line sample
// whose worked examples the scanner tests follow.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

// The lines joined with CR LF after each.
inline std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) (text += line) += "\r\n";
  return text;
}

// The sample's lines by number, 1 to 21 (entry 0 is empty).
inline const std::array<std::string, 22>& sampleLines() {
  static const std::array<std::string, 22> lines = {
      "",
      ";A Sample nodelist for day number 123",
      "Zone,1,AlphaGate,...",
      "Region,10,AlphaTen,...",
      "Host,100,NetHundred,...",
      ",1,FirstBoard,...",
      "Zone,2,BetaGate,...",
      ",5,BetaHelper,...",
      "Region,20,BetaTwenty,...",
      "Pvt,3,QuietBoard,...",
      "Host,200,NetTwoHundred,...",
      "Hub,10,HubTen,...",
      ",11,SecondBoard,...",
      "Host,201,NetTwoOhOne,...",
      ",1,ThirdBoard,...",
      "Region,21,BetaTwentyOne,...",
      ",2,FourthBoard,...",
      "Zone,3,GammaGate,...",
      ",1,GammaHelper,...",
      "Region,30,GammaThirty,...",
      "Host,300,NetThreeHundred,...",
      ",1,LastBoard,...",
  };
  return lines;
}

// The whole sample as a file holds it.
inline std::string sampleNodelist() {
  std::string text;
  for (size_t line = 1; line < sampleLines().size(); ++line) text += sampleLines()[line] + "\r\n";
  return text;
}
