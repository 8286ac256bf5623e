// What the driver's compiler makes of the loops of a shader text, for the text bound: it copies
// the body of a loop whose turns it can tell into one piece of code a turn, so a few small loops
// can make the code of a very long program. On llvmpipe here a loop is copied when its turns are
// 32 or fewer, told by its header, a while condition, a constant or a counter that breaks the
// loop, nested loops too, and its copies together are no larger than about 200 calls of sin (20
// loops of 32 turns of four sines, 6,209 tokens counted once, took 70 s to make).
#ifndef ZEL_GLSL_TEXT_LOOPS_H
#define ZEL_GLSL_TEXT_LOOPS_H

#include <cstdint>
#include <string_view>
#include <vector>

// The most turns the driver copies, and what the copies of one loop can come to in the measure's
// tokens (200 calls of sin, with their arguments, count 14,600).
constexpr uint64_t zel_glsl_unrolled_turns = 32;
constexpr uint64_t zel_glsl_unrolled_tokens = 15000;

// The turns of a for loop as its header (the tokens between its parentheses) tells them, when it
// is "[type] i = number; i < number; i++" or one of its kin (<=, >, >=, ++i, i--, --i, i += number,
// i -= number): at least 1, and 0 when the header does not tell them. counter is set to i.
uint64_t zel_glsl_loop_turns(const std::vector<std::string_view>& header, std::string_view* counter);

// What a loop whose body counts body counts: as many copies as the driver may make of it, turns
// of them where those are known (0: not known, as many as the driver copies), but never more than
// the driver copies of one loop, nor less than the body once.
uint64_t zel_glsl_loop_cost(uint64_t body, uint64_t turns);

#endif
