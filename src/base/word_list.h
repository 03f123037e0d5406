// A WordList is a constant table of strings kept as one character array and
// the end of each string, so it holds no address. An array of
// std::string_view holds a pointer per entry, and a position-independent
// program has the loader write every page of such constants at each start
// (a page fault per 256 entries in every run, the hook's included, whether or
// not the run reads the table); a WordList lies in the read-only constants,
// which a run touches only where it reads.
//
// It reads as an array of std::string_view does: size(), [i], begin() and
// end() yielding std::string_view, and so std::size, std::begin, std::end,
// range-for and the standard algorithms. Entries are string literals without
// a NUL inside:
//
//   constexpr WordList kVerbs = {"get", "set", "new"};
//
// An InlineWord<K> is one such string of at most K bytes held in place, for
// a field of a table of structures: it converts to std::string_view and
// answers the same questions a caller asks of one.
//
// Header-only, constant-initialised, no static state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace tolvin {

template <std::size_t N, std::size_t Chars>
class WordList {
  // The narrowest type that holds every end.
  using End = std::conditional_t<(Chars <= 0xffff), std::uint16_t, std::uint32_t>;

 public:
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    constexpr Iterator() = default;
    constexpr std::string_view operator*() const { return (*list_)[i_]; }
    constexpr std::string_view operator[](difference_type n) const { return (*list_)[i_ + n]; }
    constexpr Iterator& operator++() { return ++i_, *this; }
    constexpr Iterator operator++(int) { return Iterator(list_, i_++); }
    constexpr Iterator& operator--() { return --i_, *this; }
    constexpr Iterator operator--(int) { return Iterator(list_, i_--); }
    constexpr Iterator& operator+=(difference_type n) { return i_ += n, *this; }
    constexpr Iterator& operator-=(difference_type n) { return i_ -= n, *this; }
    friend constexpr Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend constexpr Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend constexpr Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend constexpr difference_type operator-(Iterator a, Iterator b) { return a.i_ - b.i_; }
    friend constexpr bool operator==(Iterator a, Iterator b) { return a.i_ == b.i_; }
    friend constexpr auto operator<=>(Iterator a, Iterator b) { return a.i_ <=> b.i_; }

   private:
    friend class WordList;
    constexpr Iterator(const WordList* list, difference_type i) : list_(list), i_(i) {}
    const WordList* list_ = nullptr;
    difference_type i_ = 0;
  };

  template <std::size_t... L>
  consteval WordList(const char (&... words)[L]) {  // NOLINT: reads as an array's initialiser
    std::size_t at = 0;
    std::size_t i = 0;
    auto append = [&](const char* w, std::size_t n) {
      for (std::size_t k = 0; k < n; ++k) {
        // A NUL would end the literal as a std::string_view reads it.
        if (w[k] == '\0') throw "WordList: an entry holds a NUL";
        text_[at++] = w[k];
      }
      ends_[++i] = static_cast<End>(at);
    };
    (append(words, L - 1), ...);
  }

  static constexpr std::size_t size() { return N; }
  static constexpr bool empty() { return N == 0; }
  constexpr std::string_view operator[](std::size_t i) const {
    return std::string_view(text_ + ends_[i], ends_[i + 1] - ends_[i]);
  }
  constexpr Iterator begin() const { return Iterator(this, 0); }
  constexpr Iterator end() const { return Iterator(this, N); }

 private:
  // One byte more than the words, so that a list of empty words still has an
  // array.
  char text_[Chars + 1] = {};
  End ends_[N + 1] = {};
};

// The last parameter completes the list's type before the declaration that
// deduces it is made: otherwise g++ 12 puts the constant that first names a
// WordList of a given size among the writable data.
template <std::size_t... L,
          std::size_t = sizeof(WordList<sizeof...(L), (std::size_t{0} + ... + (L - 1))>)>
WordList(const char (&... words)[L]) -> WordList<sizeof...(L), (std::size_t{0} + ... + (L - 1))>;

template <std::size_t K>
class InlineWord {
  static_assert(K < 256);

 public:
  constexpr InlineWord() = default;
  template <std::size_t L>
  consteval InlineWord(const char (&w)[L]) : size_(L - 1) {  // NOLINT: stands for a literal
    static_assert(L - 1 <= K, "InlineWord: the word is longer than its field");
    for (std::size_t k = 0; k + 1 < L; ++k) {
      if (w[k] == '\0') throw "InlineWord: the word holds a NUL";
      text_[k] = w[k];
    }
  }

  constexpr operator std::string_view() const {  // NOLINT: reads as one
    return std::string_view(text_, size_);
  }
  constexpr std::string_view view() const { return *this; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* data() const { return text_; }
  constexpr const char* begin() const { return text_; }
  constexpr const char* end() const { return text_ + size_; }
  constexpr char operator[](std::size_t i) const { return text_[i]; }
  constexpr char front() const { return text_[0]; }
  constexpr char back() const { return text_[size_ - 1]; }
  friend constexpr bool operator==(const InlineWord& a, std::string_view b) {
    return std::string_view(a) == b;
  }

 private:
  char text_[K] = {};
  std::uint8_t size_ = 0;
};

}  // namespace tolvin
