// The tag parser: splits a tag's text into its name and parameters. Internal
// to the component; inline, since the expansion loop parses every tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "AnsiString.h"
#include "StringList.h"
#include "TemplateText.h"

// Forces the walk into its caller: the expansion loop parses every tag, and
// a call costs it saving and restoring registers.
#if defined(__GNUC__)
#define VEK_WALK_INLINE __attribute__((always_inline)) inline
#else
#define VEK_WALK_INLINE inline
#endif

namespace vek {

// The parameter list: the producer's own is a TStringList member, never of a
// derived class, so its calls need no virtual dispatch.
inline void ClearList(TStringList& List) {
  List.TStringList::Clear();
}
inline void ClearList(TStrings& List) {
  List.Clear();
}
inline void AddToList(TStringList& List, const AnsiString& S) {
  List.TStringList::Add(S);
}
inline void AddToList(TStrings& List, const AnsiString& S) {
  List.Add(S);
}

inline bool IsQuote(unsigned char c) {
  return c == '\'' || c == '"';
}

// The tag's text as a sequence of tokens: the first is the name, the others
// the parameters. The text, trimmed, is followed by one added space that ends
// a last word; the walk stops at the first NUL byte. It is the state machine
// Between / Word / Quoted: Between skips blanks; Word runs up to a blank (the
// added one too) and is a token, or up to a quote, and the word bytes before
// it are the prefix of the quoted stretch; Quoted runs up to the same quote
// byte (to the end when never closed) and its bytes, trimmed, follow the
// prefix. Emit(Prefix, Value) gets each token whose bytes are not all
// absent, as two views of the text; it returns true to end the walk.

// The byte walk: for long texts, and on targets without SSE2.
template <class Emit>
VEK_WALK_INLINE void WalkTagBytes(std::string_view text, Emit&& emit) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();  // the added space stands at n
  std::size_t i = 0;
  for (;;) {
    // Between: skip blanks.
    while (i < n && s[i] != 0 && s[i] <= 32) ++i;
    if (i == n || s[i] == 0) return;
    const std::size_t start = i;
    // Word: a word holds no blanks, it needs no trimming.
    if (!IsQuote(s[i]))
      while (i < n && s[i] > 32 && !IsQuote(s[i])) ++i;
    if (i < n && s[i] == 0) return;  // the walk ends inside a word: nothing is emitted
    std::string_view prefix, v;
    bool last = i == n;
    if (last || !IsQuote(s[i])) {
      v = text.substr(start, i - start);
    } else {
      // Quoted: up to the same quote byte, or to the end when never closed.
      prefix = text.substr(start, i - start);
      const unsigned char quote = s[i];
      const std::size_t from = ++i;
      while (i < n && s[i] != quote && s[i] != 0) ++i;
      last = i == n || s[i] == 0;
      const std::size_t stop = last ? n : i;
      if (from < stop) v = TrimView(text.substr(from, stop - from));
      if (prefix.empty() && v.empty()) {
        if (last) return;
        ++i;
        continue;
      }
    }
    if (emit(prefix, v) || last) return;
    ++i;
  }
}

#if defined(__SSE2__)
// The same walk over masks of the text's bytes, a bit per byte, for a text of
// at most 64 bytes: each state finds its end with one bit scan.
struct TagMasks {
  std::uint64_t low = 0;  // <= 32: a blank or NUL
  std::uint64_t nul = 0;
  std::uint64_t dq = 0, sq = 0;  // '"' and '\''
};

VEK_WALK_INLINE void AddChunkMasks(__m128i x, unsigned shift, unsigned drop, TagMasks& m) {
  const auto bits = [&](__m128i eq) {
    return (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) >> drop)
           << shift;
  };
  m.low |= bits(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(32)), x));
  m.nul |= bits(_mm_cmpeq_epi8(x, _mm_setzero_si128()));
  m.dq |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
  m.sq |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\'')));
}

// Whether MaskTag may read the N bytes at S: N <= 64, and the last 16-byte
// step lies in [Lo, Hi), the bytes around the text that may be read.
inline bool Maskable(const char* S, std::size_t N, const char* Lo, const char* Hi) {
  return N <= 64 && (N >= 16 || Hi - S >= 16 || S + N - Lo >= 16);
}

// The masks of the N bytes at S (Maskable), read 16 bytes at a time; bytes
// around the text read in the last step are masked off, so that a short
// text inside a template needs no copy.
VEK_WALK_INLINE TagMasks MaskTag(const char* S, std::size_t N, const char* Hi) {
  TagMasks m;
  std::size_t c = 0;
  for (; c + 16 <= N; c += 16)
    AddChunkMasks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + c)),
                  static_cast<unsigned>(c), 0, m);
  if (c < N) {
    const std::size_t rest = N - c;
    if (static_cast<std::size_t>(Hi - (S + c)) >= 16) {
      AddChunkMasks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + c)),
                    static_cast<unsigned>(c), 0, m);
    } else {  // the 16 bytes that end the text
      AddChunkMasks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + N - 16)),
                    static_cast<unsigned>(c), static_cast<unsigned>(16 - rest), m);
    }
  }
  const std::uint64_t valid = N == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << N) - 1;
  m.low &= valid;
  m.nul &= valid;
  m.dq &= valid;
  m.sq &= valid;
  return m;
}

// The first set bit of Mask at or after From, or N (Mask has none at N or after).
VEK_WALK_INLINE std::size_t NextBit(std::uint64_t Mask, std::size_t From, std::size_t N) {
  if (From >= 64) return N;
  const std::uint64_t m = Mask & (~std::uint64_t(0) << From);
  return m == 0 ? N : static_cast<std::size_t>(__builtin_ctzll(m));
}

template <class Emit>
VEK_WALK_INLINE void WalkTagMasks(std::string_view text, const TagMasks& m, Emit&& emit) {
  const std::size_t n = text.size();
  const std::uint64_t valid = n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
  const std::uint64_t between = valid & ~(m.low & ~m.nul);  // not 1..32
  const std::uint64_t wordEnd = m.low | m.dq | m.sq;
  const std::uint64_t quote = m.dq | m.sq;
  const auto bit = [](std::uint64_t Mask, std::size_t i) { return (Mask >> i) & 1; };
  std::size_t i = 0;
  for (;;) {
    i = NextBit(between, i, n);
    if (i == n || bit(m.nul, i)) return;
    const std::size_t start = i;
    if (!bit(quote, i)) i = NextBit(wordEnd, i, n);
    if (i < n && bit(m.nul, i)) return;
    std::string_view prefix, v;
    bool last = i == n;
    if (last || !bit(quote, i)) {
      v = std::string_view(text.data() + start, i - start);
    } else {
      prefix = std::string_view(text.data() + start, i - start);
      const std::size_t from = i + 1;
      i = NextBit((bit(m.dq, i) ? m.dq : m.sq) | m.nul, from, n);
      last = i == n || bit(m.nul, i);
      const std::size_t stop = last ? n : i;
      if (from < stop) v = TrimView(std::string_view(text.data() + from, stop - from));
      if (prefix.empty() && v.empty()) {
        if (last) return;
        ++i;
        continue;
      }
    }
    if (emit(prefix, v) || last) return;
    ++i;
  }
}
#endif

/// Whether the trimmed text T is one word (no blank, quote or NUL): its
/// name, and no parameters. Tested in one 16-byte read when T is at most 16
/// bytes long and [Lo, Hi) holds the 16 bytes from it; false otherwise.
VEK_WALK_INLINE bool IsOneWord(std::string_view T, const char* Lo, const char* Hi) {
#if defined(__SSE2__)
  (void)Lo;
  if (T.empty() || T.size() > 16 || Hi - T.data() < 16) return false;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T.data()));
  const __m128i stop =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(32)), x),
                                _mm_cmpeq_epi8(x, _mm_set1_epi8('"'))),
                   _mm_cmpeq_epi8(x, _mm_set1_epi8('\'')));
  const unsigned valid = (1u << T.size()) - 1;
  return (static_cast<unsigned>(_mm_movemask_epi8(stop)) & valid) == 0;
#else
  (void)T;
  (void)Lo;
  (void)Hi;
  return false;
#endif
}

/// Walks the tokens of TagText (see above), trimmed first. The bytes of
/// [Lo, Hi), which must hold TagText, may be read around it: a text of up to
/// 64 bytes is then walked over masks, others (and all on targets without
/// SSE2) byte by byte.
template <class Emit>
VEK_WALK_INLINE void WalkTag(std::string_view TagText, const char* Lo, const char* Hi,
                             Emit&& emit) {
  const std::string_view text = TrimView(TagText);
#if defined(__SSE2__)
  if (Maskable(text.data(), text.size(), Lo, Hi)) {
    WalkTagMasks(text, MaskTag(text.data(), text.size(), Hi), emit);
    return;
  }
#else
  (void)Lo;
  (void)Hi;
#endif
  WalkTagBytes(text, emit);
}

// Splits a tag's text into Name and Params (see ExtractTagParams): the first
// token is the name, the others the parameters. Value is scratch space for a
// parameter, kept by the caller so that its buffer serves tag after tag.
// TagText must not lie in Name, Params or Value. [Lo, Hi) as for WalkTag.
//
// Static: each unit gets its own copy, which the compiler treats as a local
// function and inlines into its one call.
template <class List>
static void ParseTag(std::string_view TagText, AnsiString& Name, List* Params, AnsiString& Value,
                     const char* Lo = nullptr, const char* Hi = nullptr) {
  Name.clear();
  if (Params != nullptr) ClearList(*Params);
  if (Lo == nullptr) Lo = TagText.data(), Hi = TagText.data() + TagText.size();
  const std::string_view text = TrimView(TagText);
  if (IsOneWord(text, Lo, Hi)) {  // a name alone: the most common tag
    Name.append(text.data(), text.size());
    return;
  }
  WalkTag(text, Lo, Hi, [&](std::string_view prefix, std::string_view v) {
    AnsiString* target = &Name;
    if (!Name.empty()) {
      if (Params == nullptr) return true;
      target = &Value;
    }
    // clear() and append() are cheaper than assign(), which allows for the
    // source lying in the target; the text never does.
    target->clear();
    if (!prefix.empty()) target->append(prefix.data(), prefix.size());
    target->append(v.data(), v.size());
    if (target == &Value) AddToList(*Params, Value);
    return Params == nullptr;
  });
}

/// The name of a tag, parsed from its text into Name.
inline void ParseName(std::string_view TagText, AnsiString& Name) {
  AnsiString unused;  // no parameters are parsed
  ParseTag(TagText, Name, static_cast<TStrings*>(nullptr), unused);
}

}  // namespace vek
