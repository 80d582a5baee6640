// Splitting a tag's text: ExtractTagParams.
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"

TEST(Parser, SplitsNameAndParameters) {
  const struct {
    std::string text, name;
    std::vector<std::string> params;
  } cases[] = {
      {"include file=\"a b.txt\" x=5 'quoted'", "include", {"file=a b.txt", "x=5", "quoted"}},
      {"  spaced   out  ", "spaced", {"out"}},
      {"a\"b c\"d", "ab c", {"d"}},
      {"\"my tag\" n=1", "my tag", {"n=1"}},
      {"x=\"a\"y='b'", "x=a", {"y=b"}},
      {"t v='it\"s'", "t", {"v=it\"s"}},
      {"t v=\"open ended", "t", {"v=open ended"}},
      {"t v=\"\"", "t", {"v="}},
      {"\"\" t", "t", {}},
      {"", "", {}},
      {" \t\r\n ", "", {}},
      {"a\tb\nc\rd\x01"
       "e",
       "a",
       {"b", "c", "d", "e"}},
      {"x = 5", "x", {"=", "5"}},
      {"x=\" a \"", "x=a", {}},
      {"t \"a\"\"b\"", "t", {"a", "b"}},
      {"t a=1 a=1", "t", {"a=1", "a=1"}},
      {"t \"  \"", "t", {}},
      {"t 'x", "t", {"x"}},
      {"t \"", "t", {}},
      {"\xd0\xbf\xd0\xb5\xd1\x82\xd0\xbb\xd1\x8f n=\x80\xa0",
       "\xd0\xbf\xd0\xb5\xd1\x82\xd0\xbb\xd1\x8f",
       {"n=\x80\xa0"}},
      {"t a\xa0"
       "b",
       "t",
       {"a\xa0"
        "b"}},
      {std::string("ab\0cd", 5), "", {}},
      {std::string("t x\0y z", 7), "t", {}},
      {std::string("t \"a\0b", 6), "t", {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    AnsiString name = "stale";
    TStringList params;
    params.Add("stale");
    TVekPageProducer::ExtractTagParams(c.text, name, &params);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(Lines(params), c.params);
  }
}

TEST(Parser, WithoutAListStopsAtTheName) {
  AnsiString name;
  TVekPageProducer::ExtractTagParams("loop n=3", name, nullptr);
  EXPECT_EQ(name, "loop");
  TVekPageProducer::ExtractTagParams("'' \"a b\" c", name, nullptr);
  EXPECT_EQ(name, "a b");
}

TEST(Parser, TagTextMayBeOneOfTheOutputs) {
  AnsiString s = "name p=1";
  TStringList params;
  TVekPageProducer::ExtractTagParams(s, s, &params);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(Lines(params), std::vector<std::string>{"p=1"});
  params.SetText("inner a b");
  AnsiString name;
  TVekPageProducer::ExtractTagParams(params[0], name, &params);
  EXPECT_EQ(name, "inner");
  EXPECT_EQ(Lines(params), (std::vector<std::string>{"a", "b"}));
}

namespace {
struct Parsed {
  std::string name;
  std::vector<std::string> params;
  bool operator==(const Parsed& o) const { return name == o.name && params == o.params; }
};

// The model's parse (tests/model), with and without a list.
Parsed ModelParse(const std::string& tagText, bool withParams) {
  Parsed r;
  vekmodel::Producer::ExtractTagParams(tagText, r.name, withParams ? &r.params : nullptr);
  return r;
}

// The parser's answer for Text, with a list and without, against the model's;
// the name and list start stale, as a handler leaves them.
void ExpectModelParse(const std::string& Text) {
  SCOPED_TRACE(testing::PrintToString(Text));
  AnsiString name = "stale";
  TStringList params;
  params.Add("stale");
  TVekPageProducer::ExtractTagParams(Text, name, &params);
  EXPECT_EQ((Parsed{name, Lines(params)}), ModelParse(Text, true));
  TVekPageProducer::ExtractTagParams(Text, name, nullptr);
  EXPECT_EQ(name, ModelParse(Text, false).name);
}
}  // namespace

// Random tag texts over blanks, quotes, NULs, high bytes and word bytes: the
// parser agrees with the literal state table, with and without a list.
TEST(Parser, AgreesWithTheModelOnRandomText) {
  const char alphabet[] = {' ', '\t', 'a', 'b', '=', '"', '\'', '\0', '\xff', '\n', '\x01', 'Z'};
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, ' ');
    const std::size_t letters = 3 + rng() % 10;
    for (char& c : text) c = alphabet[rng() % letters];
    ExpectModelParse(text);
  }
}

// Longer random texts: the parser reads a text of up to 64 bytes 16 bytes at
// a time into masks, and walks longer ones byte by byte; tokens and quoted
// stretches crossing the 16-byte steps and the 64-byte bound agree with the
// model.
TEST(Parser, AgreesWithTheModelOnLongRandomText) {
  const char alphabet[] = {'a', ' ', '"', '\'', '=', '\t', 'b', '\0', '\xa0', '\x20'};
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    std::string text(rng() % 140, 'x');
    const std::size_t letters = 4 + rng() % 6;  // a NUL in some rounds only
    for (char& c : text) c = rng() % 3 ? 'w' : alphabet[rng() % letters];
    ExpectModelParse(text);
  }
}

// Tags parsed as the expansion scans a template seen the first time: the
// parser may read the template's bytes around a tag's text, and the lines
// of the last tag's parameters are overwritten in place (more, fewer, none).
// Tags at the template's very start and end, texts around 16 and 64 bytes:
// every handler call agrees with the model's, on first sight and after.
TEST(Parser, ScannedTagsAgreeWithTheModel) {
  const char alphabet[] = {'a', ' ', '"', '\'', '=', 'b', '\n', '\0', '\xff', 'c'};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    for (std::size_t tags = rng() % 6; tags > 0; --tags) {
      if (rng() % 2) doc += std::string(rng() % 40, 'x');
      std::string text(rng() % 4 ? rng() % 20 : rng() % 90, 'w');
      const std::size_t letters = 7 + rng() % 4;  // a NUL in some rounds only
      for (char& c : text) c = rng() % 2 ? 'w' : alphabet[rng() % letters];
      doc += "<#" + text + "#>";
    }
    SCOPED_TRACE(testing::PrintToString(doc));
    ScriptedProducer s;
    const std::string want = s.RunModel(doc);
    const std::vector<Call> wantCalls = s.calls;
    for (int run = 0; run < 2; ++run) {
      s.calls.clear();
      EXPECT_EQ(s.Run(doc), want);
      EXPECT_EQ(s.calls, wantCalls);
    }
  }
}
