#include "instrument/visa_pattern.h"

#include <utility>

namespace quillon::visa {

namespace {

using State = ResourcePattern::State;

unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// A piece of the state machine under construction: where it starts and the links that
// still lead nowhere (state index, and whether it is the state's `other` link).
struct Piece {
    int start = -1;
    std::vector<std::pair<int, bool>> open_ends;
};

// One level of parentheses while the expression is read: the alternatives finished so
// far, the sequence being built, and its last element, kept apart so that a following
// '*' or '+' can still repeat it.
struct Level {
    std::vector<Piece> alternatives;
    std::optional<Piece> sequence;
    std::optional<Piece> last;
    bool last_repeated = false;
};

class Builder {
  public:
    std::vector<State> states;
    std::vector<std::bitset<256>> lists;

    int add(State state) {
        states.push_back(state);
        return static_cast<int>(states.size()) - 1;
    }

    void connect(const Piece& piece, int target) {
        for (const auto& [index, other] : piece.open_ends) {
            (other ? states[index].other : states[index].next) = target;
        }
    }

    Piece single(State state) {
        const int index = add(state);
        return Piece{index, {{index, false}}};
    }

    Piece empty() { return single(State{State::Kind::Empty}); }

    Piece then(Piece first, Piece second) {
        connect(first, second.start);
        return Piece{first.start, std::move(second.open_ends)};
    }

    Piece either(Piece a, Piece b) {
        State split{State::Kind::Split};
        split.next = a.start;
        split.other = b.start;
        Piece joined{add(split), std::move(a.open_ends)};
        joined.open_ends.insert(joined.open_ends.end(), b.open_ends.begin(), b.open_ends.end());
        return joined;
    }

    // Zero or more times: a split that either enters the piece or leaves.
    Piece star(Piece piece) {
        State split{State::Kind::Split};
        split.next = piece.start;
        const int index = add(split);
        connect(piece, index);
        return Piece{index, {{index, true}}};
    }

    // One or more times: the piece, then a split back into it or on.
    Piece plus(Piece piece) {
        State split{State::Kind::Split};
        split.next = piece.start;
        const int index = add(split);
        connect(piece, index);
        return Piece{piece.start, {{index, true}}};
    }

    // Reads a list after its '['; the position after its ']', or npos when the list is
    // not closed or holds a reversed range.
    std::size_t list(std::string_view expression, std::size_t pos, Piece* piece) {
        bool negated = false;
        if (pos < expression.size() && expression[pos] == '^') {
            negated = true;
            ++pos;
        }
        // Members in order; a plain '-' between two members makes a range.
        struct Member {
            unsigned char c;
            bool range_mark;
        };
        std::vector<Member> members;
        bool closed = false;
        while (pos < expression.size()) {
            const char c = expression[pos];
            if (c == ']' && !members.empty()) {
                closed = true;
                ++pos;
                break;
            }
            if (c == '\\') {
                if (pos + 1 >= expression.size()) {
                    return std::string_view::npos;
                }
                members.push_back({static_cast<unsigned char>(expression[pos + 1]), false});
                pos += 2;
            } else {
                members.push_back({static_cast<unsigned char>(c), c == '-'});
                ++pos;
            }
        }
        if (!closed) {
            return std::string_view::npos;
        }
        std::bitset<256> set;
        auto accept = [&set](unsigned char c) {
            set.set(c);
            set.set(lower(c));
            set.set(upper(c));
        };
        for (std::size_t i = 0; i < members.size(); ++i) {
            const bool range = i + 2 < members.size() && members[i + 1].range_mark;
            if (!range) {
                accept(members[i].c);  // a hyphen at either end stands for itself
                continue;
            }
            const unsigned char first = members[i].c;
            const unsigned char last = members[i + 2].c;
            if (first > last) {
                return std::string_view::npos;
            }
            for (unsigned c = first; c <= last; ++c) {
                accept(static_cast<unsigned char>(c));
            }
            i += 2;
        }
        if (negated) {
            set.flip();
        }
        lists.push_back(set);
        State state{State::Kind::List};
        state.list = static_cast<int>(lists.size()) - 1;
        *piece = single(state);
        return pos;
    }
};

// Moves the level's last element onto its sequence.
void settle(Builder& builder, Level& level) {
    if (!level.last) {
        return;
    }
    level.sequence = level.sequence
                         ? builder.then(std::move(*level.sequence), std::move(*level.last))
                         : std::move(*level.last);
    level.last.reset();
}

// Ends the level's current alternative (an empty one matches nothing more).
void end_alternative(Builder& builder, Level& level) {
    settle(builder, level);
    level.alternatives.push_back(level.sequence ? std::move(*level.sequence) : builder.empty());
    level.sequence.reset();
}

// The alternatives of a finished level as one piece.
Piece close_level(Builder& builder, Level& level) {
    end_alternative(builder, level);
    Piece piece = std::move(level.alternatives.back());
    for (std::size_t i = level.alternatives.size() - 1; i-- > 0;) {
        piece = builder.either(std::move(level.alternatives[i]), std::move(piece));
    }
    return piece;
}

// Adds the element as the level's newest one, settling the one before it.
void push_element(Builder& builder, Level& level, Piece piece) {
    settle(builder, level);
    level.last = std::move(piece);
    level.last_repeated = false;
}

}  // namespace

std::optional<ResourcePattern> ResourcePattern::compile(std::string_view expression) {
    if (expression.empty()) {
        return std::nullopt;
    }
    Builder builder;
    // An explicit stack of open groups, so deep nesting cannot exhaust the call stack.
    std::vector<Level> levels(1);
    for (std::size_t pos = 0; pos < expression.size();) {
        const char c = expression[pos];
        Level& level = levels.back();
        switch (c) {
            case '?':
                push_element(builder, level, builder.single(State{State::Kind::Any}));
                ++pos;
                break;
            case '*':
            case '+':
                // Only a character, list or group can repeat, and only once ("a**").
                if (!level.last || level.last_repeated) {
                    return std::nullopt;
                }
                level.last = c == '*' ? builder.star(std::move(*level.last))
                                      : builder.plus(std::move(*level.last));
                level.last_repeated = true;
                ++pos;
                break;
            case '[': {
                Piece piece;
                pos = builder.list(expression, pos + 1, &piece);
                if (pos == std::string_view::npos) {
                    return std::nullopt;
                }
                push_element(builder, level, std::move(piece));
                break;
            }
            case '(':
                settle(builder, level);
                levels.emplace_back();
                ++pos;
                break;
            case ')': {
                if (levels.size() < 2) {
                    return std::nullopt;
                }
                Piece group = close_level(builder, levels.back());
                levels.pop_back();
                push_element(builder, levels.back(), std::move(group));
                ++pos;
                break;
            }
            case '|':
                end_alternative(builder, level);
                ++pos;
                break;
            case '\\': {
                if (pos + 1 >= expression.size()) {
                    return std::nullopt;
                }
                State state{State::Kind::Character};
                state.character = lower(static_cast<unsigned char>(expression[pos + 1]));
                push_element(builder, level, builder.single(state));
                pos += 2;
                break;
            }
            default: {
                State state{State::Kind::Character};
                state.character = lower(static_cast<unsigned char>(c));
                push_element(builder, level, builder.single(state));
                ++pos;
                break;
            }
        }
    }
    if (levels.size() != 1) {
        return std::nullopt;  // a group left open
    }
    const Piece whole = close_level(builder, levels.back());
    const int match = builder.add(State{State::Kind::Match});
    builder.connect(whole, match);

    ResourcePattern pattern;
    pattern.states_ = std::move(builder.states);
    pattern.lists_ = std::move(builder.lists);
    pattern.start_ = whole.start;
    return pattern;
}

bool ResourcePattern::matches(std::string_view resource_name) const {
    // The states reached so far that consume a character (or accept), with the empty
    // and split states followed through at once.
    std::vector<int> current;
    std::vector<int> next;
    std::vector<std::size_t> seen(states_.size(), 0);
    std::vector<int> pending;
    std::size_t generation = 0;

    auto reach = [&](int from, std::vector<int>& into) {
        pending.push_back(from);
        while (!pending.empty()) {
            const int index = pending.back();
            pending.pop_back();
            if (index < 0 || seen[static_cast<std::size_t>(index)] == generation) {
                continue;
            }
            seen[static_cast<std::size_t>(index)] = generation;
            const State& state = states_[static_cast<std::size_t>(index)];
            switch (state.kind) {
                case State::Kind::Split:
                    pending.push_back(state.other);
                    pending.push_back(state.next);
                    break;
                case State::Kind::Empty:
                    pending.push_back(state.next);
                    break;
                default:
                    into.push_back(index);
                    break;
            }
        }
    };

    ++generation;
    reach(start_, current);
    for (const char raw : resource_name) {
        const unsigned char c = static_cast<unsigned char>(raw);
        ++generation;
        next.clear();
        for (const int index : current) {
            const State& state = states_[static_cast<std::size_t>(index)];
            const bool accepted =
                (state.kind == State::Kind::Any) ||
                (state.kind == State::Kind::Character && state.character == lower(c)) ||
                (state.kind == State::Kind::List &&
                 lists_[static_cast<std::size_t>(state.list)][c]);
            if (accepted) {
                reach(state.next, next);
            }
        }
        if (next.empty()) {
            return false;
        }
        current.swap(next);
    }
    for (const int index : current) {
        if (states_[static_cast<std::size_t>(index)].kind == State::Kind::Match) {
            return true;
        }
    }
    return false;
}

}  // namespace quillon::visa
