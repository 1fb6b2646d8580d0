#pragma once
// The user steps a journey is made of, each printable for a replay, and a
// seeded source of random ones.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <random>

class JourneyModel;

struct Step {
    enum class Kind { Search, ClickRow, GridKey, Insert, Edit, Delete, ReportAll, ReportCurrent };
    // Search: Paste replaces the box's text, Keys types at its end, Backspaces erases `count`.
    enum class Typing { Paste, Keys, Backspaces };
    enum class Ending { Ok, Cancel, CloseBox };

    Kind kind = Kind::Search;
    Typing typing = Typing::Paste;
    QString text;
    int count = 0;  // Backspaces: presses; ClickRow: visible row; GridKey: the key
    bool ctrl = false;
    bool viaMenu = false;
    // Insert and Edit: the new text of each box; nullopt leaves a box alone.
    std::array<std::optional<QString>, 4> boxes;
    bool typedIntoBoxes = false;  // key by key instead of pasted
    int strayKey = 0;             // Enter or Esc pressed in a box first; the dialog ignores it
    Ending ending = Ending::Ok;

    QString describe() const;

    static Step search(const QString& text, Typing typing = Typing::Paste);
    static Step click(int row);
    static Step insert(const std::array<std::optional<QString>, 4>& boxes, Ending ending = Ending::Ok);
    static Step edit(const std::array<std::optional<QString>, 4>& boxes, Ending ending = Ending::Ok);
    static Step remove(Ending ending = Ending::Ok);
    static Step report(bool all);
};

// Deterministic for a seed on every platform: no standard distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    int below(int n) { return n <= 0 ? 0 : int(engine_() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(int(N))];
    }

private:
    std::mt19937_64 engine_;
};

// A step a user could take next, given what the model says is on screen.
Step randomStep(Rng& rng, const JourneyModel& model);
