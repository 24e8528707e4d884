// Computer racers of the four-racer arenas: the battle arenas drive over the AI node
// graph as a small state machine (roam, fetch a weapon, hunt, flee, bank bananas) and
// fire at whoever is straight ahead on their level; the egg arena chases eggs, nests,
// weapon balloons and rivals. The egg arena's status bytes are published once a frame.
#include <algorithm>
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"
#include "recompiled_funcs/world.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace ne = game::records::ai_node_entry;
namespace lh = game::records::level_header;
using game::objects::Vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u32,
    recomp::write_u8;

// Tuning values of the game image.
constexpr uint32_t plan_distance = 0x800E68E0;   // f64: nearer than this the next node is planned
constexpr uint32_t search_distance = 0x800E6908; // f32: the egg search's farthest object
constexpr uint32_t fire_distance = 0x800E6930;   // f64: the egg arena fires at a rival nearer than this

// The arena percentages from level header + 0x2A.
constexpr uint32_t arena_parameters = 0x2A;
// Offsets of signed percentage bytes, so bank_chance is read from level header + 0x30. The egg
// arena reuses player_target_chance and bank_chance for its own choices.
constexpr uint32_t hunt_chance = 0, rich_target_chance = 1, player_target_chance = 2, weapon_chance = 3,
                   flee_chance = 5, bank_chance = 6;

constexpr uint32_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000;
constexpr int32_t arena_racers = 4;
// Stands for "no node" both in the byte ai_target_index and in the results of the node searches.
constexpr uint8_t no_node = 255;
constexpr int32_t egg_behaviour = 45, marker_behaviour = 92, weapon_balloon_behaviour = 17;
constexpr uint32_t egg_nest_owner = 0x0A, egg_state = 0x0B; // s8 of the egg's behaviour data
constexpr uint32_t marker_kind = 0x08, marker_index = 0x09; // bytes of the marker's spawn entry
constexpr uint32_t interaction_hit = 0x12;                  // byte of the racer's interaction record
// A level without the objects a plan asks for would keep the planner looking for ever;
// after this many plans in a call it gives up until the next frame.
constexpr int32_t egg_plan_limit = 16;

// The battle arenas' states.
constexpr uint8_t idle = 0, decide = 1, roam = 2, weapon_run = 3, hunt = 4, flee = 5, lost = 6, bank = 7;
// The egg arena's states.
constexpr uint8_t fetch_egg = 1, deliver_egg = 2, go_home = 3, own_marker = 4, fetch_weapon = 5, attack = 6,
                  rival_marker = 7, raid_nest = 8;

void clear_inputs(uint8_t* rdram) {
    for (const uint32_t input :
         {racer_buttons_held, racer_buttons_pressed, racer_buttons_released, racer_stick_x, racer_stick_y}) {
        write_u32(rdram, input, 0);
    }
}
// Adds bits while keeping those already set, so a firing request does not wipe out other buttons
// in the same word.
void or_u32(uint8_t* rdram, uint32_t address, uint32_t bits) {
    write_u32(rdram, address, read_u32(rdram, address) | bits);
}

bool roll(uint8_t* rdram, recomp_context* ctx, int32_t chance) {
    return recomp::call<int32_t>(roll_percent_chance, rdram, ctx, chance) != 0;
}

float root(uint8_t* rdram, recomp_context* ctx, float v) { return recomp::call<float>(sqrtf_recomp, rdram, ctx, v); }

// The yaw from the heading to (dx, dz), wrapped by 0xFFFF.
int32_t heading_error(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float dx, float dz) {
    // The shift by 0x8000 turns the result by half a circle to match the racer's heading. For
    // example an arctangent of 0x9000 becomes 0x1000, and against a heading of 0x0800 the error is
    // 2048. Callers negate it to get a stick value.
    const int32_t yaw = (recomp::call<int32_t>(arctan2_f, rdram, ctx, dx, dz) - 0x8000) & 0xFFFF;
    return wrap_angle(yaw - read_u16(rdram, racer + rd::heading));
}

uint32_t entry_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + ob::spawn_entry); }
// Reads through the spawn entry without testing it, so callers must already know that the node has
// one.
uint8_t node_index_of(const uint8_t* rdram, uint32_t node) {
    return read_u8(rdram, entry_of(rdram, node) + ne::node_index);
}

uint32_t node(uint8_t* rdram, recomp_context* ctx, int32_t index) {
    return recomp::call<uint32_t>(ainode_get, rdram, ctx, index);
}
int32_t nearest_node(uint8_t* rdram, recomp_context* ctx, uint32_t object, int32_t mode) {
    const Vec3 p = game::objects::position_of(rdram, object);
    return recomp::call<int32_t>(ainode_find_nearest, rdram, ctx, p.x, p.y, p.z, mode);
}

// The racer objects in slot order, or 0 unless there are exactly four.
uint32_t arena_racer_list(uint8_t* rdram, recomp_context* ctx) {
    // The count is returned through this stack space. With any count but four the result is 0, and
    // both computer drivers then return before they index the list or the per-slot arrays.
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t list = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
    return read_s32(rdram, frame.address()) == arena_racers ? list : 0;
}

// The slot must lie between 0 and 3; it is not checked here.
int8_t bananas_in_slot(const uint8_t* rdram, uint32_t list, int32_t slot) {
    return read_s8(rdram, racer_of(rdram, read_u32(rdram, list + 4 * static_cast<uint32_t>(slot))) + rd::banana_count);
}

// State 1: pick the next thing to do.
uint8_t decide_next(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t list, uint32_t params, int32_t kind) {
    // An armed racer chooses between banking, hunting and roaming; an unarmed one between fetching
    // a weapon, banking, fleeing and roaming. The choices are tried in that order and the first
    // that succeeds is returned.
    const int32_t slot = read_s8(rdram, racer + rd::racer_slot);
    const auto chance = [&](uint32_t which) { return static_cast<int32_t>(read_s8(rdram, params + which)); };
    const auto set_timer = [&](int16_t ticks) { write_s16(rdram, racer + rd::ai_action_timer, ticks); };
    (void)recomp::call<int32_t>(rand_range, rdram, ctx, 0, 9); // drawn and not used
    const auto banks = [&] {
        // The roll comes first, so it is made even in arenas where banking is impossible. Moving
        // the cheaper tests ahead of it would change how many rolls come before the later
        // decisions.
        return roll(rdram, ctx, chance(bank_chance)) && kind == 65 && read_s8(rdram, racer + rd::banana_count) >= 2;
    };
    if (read_s8(rdram, racer + rd::weapon_count) != 0) {
        if (banks()) {
            return bank;
        }
        if (!roll(rdram, ctx, chance(hunt_chance))) {
            set_timer(300);
            return roam;
        }
        // Both rolls are made once before the loop, so the whole search keeps one direction and
        // one aim.
        const bool reverse = roll(rdram, ctx, 50);
        const bool rich = roll(rdram, ctx, chance(rich_target_chance));
        // A rich search starts at 0 and climbs to the racer with the most bananas; otherwise it
        // starts at 16 and sinks to the one with the fewest, but at least one. With rivals holding
        // 3, 9 and 5 the first picks 9 and the second picks 3. Equal counts keep the first slot
        // visited, which is why the direction matters.
        int32_t best = -1, limit = rich ? 0 : 16;
        for (int32_t v = 0; v < arena_racers; ++v) {
            const int32_t i = reverse ? 3 - v : v;
            // Skips the racer itself and rivals already claimed by a hunter, which spreads the
            // computer racers over different targets.
            if (i == slot || read_u8(rdram, ai_hunted_by + static_cast<uint32_t>(i)) != 0) {
                continue;
            }
            const int32_t b = bananas_in_slot(rdram, list, i);
            if ((rich && b > limit) || (!rich && 0 < b && b < limit)) {
                limit = b;
                best = i;
            }
        }
        if (roll(rdram, ctx, chance(player_target_chance)) &&
            recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0 &&
            bananas_in_slot(rdram, list, reverse ? 0 : 3) >= 1) {
            best = 0;
        }
        // Set before the test for a target, so a racer that wanted to hunt but found nobody roams
        // for 1200 instead of the usual 300.
        set_timer(1200);
        if (best < 0) {
            return roam;
        }
        // The prey's slot is stored as it is, but the claim holds the hunter's slot plus one, so
        // that 0 can mean unclaimed. Slot 2 hunting slot 0 writes 0 to arena_value and 3 to
        // ai_hunted_by[0].
        write_s8(rdram, racer + rd::arena_value, static_cast<int8_t>(best));
        write_u8(rdram, ai_hunted_by + static_cast<uint32_t>(best), static_cast<uint8_t>(slot + 1));
        return hunt;
    }
    // No timer is set for this choice or for banking: those states end on a weapon or banana
    // count, not on time.
    if (roll(rdram, ctx, chance(weapon_chance))) {
        return weapon_run;
    }
    if (banks()) {
        return bank;
    }
    const uint8_t hunter = read_u8(rdram, ai_hunted_by + static_cast<uint32_t>(slot));
    if (roll(rdram, ctx, chance(flee_chance)) && hunter != 0) {
        set_timer(1200);
        // Undoes the plus one of the claim, giving the hunter's slot.
        write_s8(rdram, racer + rd::arena_value, static_cast<int8_t>(hunter - 1));
        return flee;
    }
    set_timer(300);
    return roam;
}

} // namespace

// (object, racer data, rate): the battle arenas' computer racer.
RECOMP_FUNC void racer_ai_challenge(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_ai_challenge", game::vram::racer_ai_challenge);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // Cleared before the first possible return, so a frame that is cut short leaves the racer
    // without input.
    clear_inputs(rdram);
    const uint32_t list = arena_racer_list(rdram, ctx);
    if (list == 0) {
        return;
    }
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    const uint32_t params = header + arena_parameters;
    const int32_t kind = read_s8(rdram, header + lh::race_type);
    const int32_t slot = read_s8(rdram, racer + rd::racer_slot);
    const Vec3 here = game::objects::position_of(rdram, object);
    uint8_t state = read_u8(rdram, racer + rd::boss_ai_byte);
    // Idle lasts until a nearest node is found. Then there is a target but no previous node, which
    // no_node in ai_target_index records.
    if (state == idle) {
        if (const int32_t i = nearest_node(rdram, ctx, object, 0); i != no_node) {
            write_u32(rdram, racer + rd::ai_target_node, node(rdram, ctx, i));
            state = decide;
            write_u8(rdram, racer + rd::ai_target_index, no_node);
        }
    }
    // Read after the idle step, since that step may just have chosen the target.
    uint32_t target = read_u32(rdram, racer + rd::ai_target_node);
    float d = 0.0f;
    if (target != 0) {
        const Vec3 to = game::objects::position_of(rdram, target) - here;
        d = root(rdram, ctx, to.x * to.x + to.z * to.z);
        // At zero distance there is no direction to steer in, and the stick stays at the cleared
        // 0.
        if (d > 0.0f) {
            // Dividing the angle by 16 sets the scale for the turning test below: an error of 464
            // gives -29, still nearly straight, and 480 gives -30, a hard turn.
            write_s32(rdram, racer_stick_x, (-heading_error(rdram, ctx, racer, to.x, to.z)) >> 4);
        }
    }
    // With the timer held at zero, roaming, hunting and fleeing end in the same call, so they
    // cannot use up their time during the countdown.
    if (read_s32(rdram, racer_countdown) != 0) {
        write_s16(rdram, racer + rd::ai_action_timer, 0);
    }
    // Just these three states are limited in time. The timer may pass below zero for one call: 1
    // at rate 2 gives -1, which does not match the tests for 0, and the next call makes it 0 and
    // ends the state.
    if (state == roam || state == hunt || state == flee) {
        const int16_t timer = read_s16(rdram, racer + rd::ai_action_timer);
        write_s16(rdram, racer + rd::ai_action_timer, timer >= 1 ? static_cast<int16_t>(timer - rate) : int16_t{0});
    }
    // Stored in the racer record as well, because the firing test reads this field from other
    // racers.
    const int8_t band = static_cast<int8_t>(recomp::call<int32_t>(obj_elevation, rdram, ctx, here.y));
    write_s8(rdram, racer + rd::elevation_band, band);
    const int16_t timer = read_s16(rdram, racer + rd::ai_action_timer);
    const auto release_claim = [&] {
        // The mask keeps the index within the four slots. Each way out of hunting in the switch
        // and in the level check below uses this, so that the prey can be hunted again.
        write_u8(rdram, ai_hunted_by + static_cast<uint32_t>(read_s8(rdram, racer + rd::arena_value) & 3), 0);
    };
    // Deciding and being lost leave this false, so such a frame presses no pedals and advances no
    // node.
    bool steer = false;
    switch (state) {
    case decide:
        state = decide_next(rdram, ctx, racer, list, params, kind);
        break;
    case lost:
        // The new node becomes the target and the previous node is forgotten. Without that, the
        // level check would compare against the node the racer fell away from. If no node is found
        // the state stays lost and the search repeats.
        if (const int32_t i = nearest_node(rdram, ctx, object, 2); i != no_node) {
            target = node(rdram, ctx, i);
            write_u32(rdram, racer + rd::ai_target_node, target);
            state = decide;
            write_u8(rdram, racer + rd::ai_target_index, no_node);
        }
        write_u8(rdram, racer + rd::ai_action, 1);
        break;
    case roam:
        state = timer == 0 ? decide : state;
        steer = true;
        break;
    case weapon_run:
        // After picking up a weapon the racer roams for 180 before it decides what to do with it.
        if (read_s8(rdram, racer + rd::weapon_kind) != 0) {
            state = roam;
            write_s16(rdram, racer + rd::ai_action_timer, 180);
        }
        steer = true;
        break;
    case hunt:
        // Running out of weapons ends the hunt as surely as running out of time.
        if (read_s8(rdram, racer + rd::weapon_count) == 0 || timer == 0) {
            state = decide;
            release_claim();
        }
        steer = true;
        break;
    case flee:
        // Ends as soon as the hunter gives up its claim. The claim is not cleared here, as it
        // belongs to the hunter.
        if (read_u8(rdram, ai_hunted_by + static_cast<uint32_t>(slot)) == 0 || timer == 0) {
            state = decide;
        }
        steer = true;
        break;
    case bank:
        state = read_s8(rdram, racer + rd::banana_count) == 0 ? decide : state;
        steer = true;
        break;
    default:
        break; // not started (or no known state): only the firing test runs
    }
    // A node without a spawn entry cannot be steered by; the firing test still runs.
    if (steer && target != 0 && entry_of(rdram, target) != 0) {
        const uint8_t previous = read_u8(rdram, racer + rd::ai_target_index);
        if (previous != no_node) {
            // Between two nodes the racer must be on a level from the lower to the higher of the
            // two, ends included. Going from level 1 to level 2, a band of 0 means it has dropped
            // off the path and is lost. When the previous node cannot be found, the target's own
            // level is the one allowed.
            const uint32_t before = node(rdram, ctx, previous);
            const int32_t a = read_s8(rdram, entry_of(rdram, target) + ne::elevation);
            const int32_t b = before == 0 ? a : read_s8(rdram, entry_of(rdram, before) + ne::elevation);
            if (band < std::min(a, b) || band > std::max(a, b)) {
                // The claim has to go while the state still says hunt, since the next line
                // overwrites it.
                if (state == hunt) {
                    release_claim();
                }
                state = lost;
            }
        }
        const float forward = read_f32(rdram, racer + rd::forward_speed);
        const int32_t stick = read_s32(rdram, racer_stick_x);
        uint32_t held = 0;
        // In a hard turn the pedals depend on speed, with forward being negative: at -8 the racer
        // only brakes, at -2 it holds both, and at 0 it only accelerates so that it does not
        // stall.
        if (stick < -29 || stick > 29) {
            held = forward <= -4.0f ? button_b : button_a | button_b;
            if (forward > -1.0f) {
                held = button_a;
            }
        } else if (forward > -10.0f) {
            // On a nearly straight course it accelerates up to a speed of 10 and coasts above
            // that.
            held = button_a;
        }
        write_u32(rdram, racer_buttons_held, held);
        uint32_t next = read_u32(rdram, racer + rd::node_target);
        if (next != 0) {
            // Looks at the leg after the target. If that leg points 5377 or more away from the
            // heading, about 30 degrees of a 65536-unit circle, the racer brakes before it reaches
            // the corner.
            const Vec3 turn = game::objects::position_of(rdram, next) - game::objects::position_of(rdram, target);
            if (root(rdram, ctx, turn.x * turn.x + turn.z * turn.z) > 0.0f) {
                const int32_t e = heading_error(rdram, ctx, racer, turn.x, turn.z);
                if (e >= 5377 || e <= -5377) {
                    write_u32(rdram, racer_buttons_held, forward <= -4.0f ? button_b : button_a | button_b);
                }
            }
        }
        // The next node is planned once, on coming close, and kept until the racer moves on to it.
        // Planning this late lets a hunter use a recent position of its prey.
        if (static_cast<double>(d) < read_f64(rdram, plan_distance) && next == 0) {
            const int32_t start = node_index_of(rdram, target);
            const int32_t avoid = read_u8(rdram, racer + rd::ai_target_index);
            int32_t r = no_node;
            switch (state) {
            case hunt: {
                // A computer racer's own target node tells where it is heading, so that is the
                // goal. A human racer, or a computer racer without a target, is placed by the
                // nearest node instead.
                const uint32_t prey =
                    read_u32(rdram, list + 4 * static_cast<uint32_t>(read_s8(rdram, racer + rd::arena_value) & 3));
                const uint32_t prey_racer = racer_of(rdram, prey);
                const uint32_t prey_node = read_u32(rdram, prey_racer + rd::ai_target_node);
                const int32_t goal = read_s16(rdram, prey_racer + rd::player_index) == -1 && prey_node != 0
                                         ? node_index_of(rdram, prey_node)
                                         : nearest_node(rdram, ctx, prey, 0);
                r = recomp::call<int32_t>(func_8001CD28, rdram, ctx, start, goal | 0x100, avoid, slot);
                break;
            }
            case weapon_run:
            case flee:
                r = recomp::call<int32_t>(func_8001CD28, rdram, ctx, start, 1, avoid, slot);
                break;
            case bank:
                r = recomp::call<int32_t>(func_8001CD28, rdram, ctx, start, slot + 4, avoid, slot);
                break;
            default:
                r = recomp::call<int32_t>(ainode_find_next, rdram, ctx, start, avoid, slot);
                break;
            }
            next = node(rdram, ctx, r);
            // A dead end sends the racer back to the node it came from. Without a previous node
            // there is no next one, and reaching the target will end in idle.
            if (r == no_node) {
                next = avoid != no_node ? node(rdram, ctx, avoid) : 0;
            }
            write_u32(rdram, racer + rd::node_target, next);
        }
        // The target counts as reached within 50. With a next node known it is also dropped beyond
        // 320, so a racer that has strayed far does not turn back for it.
        if (d < 50.0f || (d > 320.0f && next != 0)) {
            // The target becomes the previous node before it is replaced, so the next search can
            // avoid going straight back and the level check has both ends of the leg.
            write_u8(rdram, racer + rd::ai_target_index, node_index_of(rdram, target));
            if (next != 0) {
                write_u32(rdram, racer + rd::ai_target_node, next);
            } else {
                write_u32(rdram, racer + rd::ai_target_node, 0);
                // With nowhere to go on to, the next call starts afresh from the nearest node.
                state = idle;
            }
            // Clearing the planned node is what allows the next one to be planned.
            write_u32(rdram, racer + rd::node_target, 0);
        }
    }
    write_u8(rdram, racer + rd::boss_ai_byte, state);
    // Fire at a racer on this racer's recorded level, near and straight ahead.
    for (int32_t i = 0; i < arena_racers; ++i) {
        if (i == slot) {
            continue;
        }
        const uint32_t other = recomp::call<uint32_t>(get_racer_object, rdram, ctx, i);
        const uint32_t other_racer = racer_of(rdram, other);
        // A human racer's entry is refreshed here from its own record, so the comparison below
        // uses its current level.
        if (read_s16(rdram, other_racer + rd::player_index) != -1) {
            write_s8(rdram, ai_slot_band + static_cast<uint32_t>(i), read_s8(rdram, other_racer + rd::elevation_band));
        }
        if (read_s8(rdram, ai_slot_band + static_cast<uint32_t>(slot & 3)) !=
            read_s8(rdram, ai_slot_band + static_cast<uint32_t>(i))) {
            continue;
        }
        // The vector runs from the rival to this racer, which already contains the half turn that
        // heading_error adds by hand, so no 0x8000 is needed below.
        const Vec3 away = here - game::objects::position_of(rdram, other);
        if (root(rdram, ctx, away.x * away.x + away.z * away.z) < 800.0f) {
            const int32_t e = wrap_angle(recomp::call<int32_t>(arctan2_f, rdram, ctx, away.x, away.z) -
                                         read_u16(rdram, object + ob::trans));
            // The angle allowed on each side is 22.5 degrees at weapon level 1 and 11.25 degrees
            // otherwise, in units of 65536 to the circle.
            const int32_t limit = read_s8(rdram, racer + rd::weapon_level) == 1 ? 4096 : 2048;
            if (-limit < e && e < limit) {
                // The shot is requested as the release of the button, not as a press.
                or_u32(rdram, racer_buttons_released, button_z);
            }
        }
    }
}

namespace {

// The nearest object of `behaviour` that `wanted` accepts, nearer than the search's
// limit, or 0.
template <typename Wanted>
uint32_t nearest_object(uint8_t* rdram, recomp_context* ctx, const Vec3& from, int32_t behaviour, Wanted wanted) {
    // The call fills in two words. The loop below treats the first as the starting index and the
    // second as the end of the list, not as a number of objects after the start.
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t objects = recomp::call<uint32_t>(objGetObjList, rdram, ctx, frame.address(0), frame.address(4));
    const int32_t first = read_s32(rdram, frame.address(0)), count = read_s32(rdram, frame.address(4));
    // Starting from the limit makes one comparison do two jobs: objects too far away are refused
    // and the nearest of the others is kept. At equal distance the earlier one in the list stays.
    float best = read_f32(rdram, search_distance);
    uint32_t found = 0;
    for (int32_t i = first; i < count; ++i) {
        const uint32_t candidate = read_u32(rdram, objects + 4 * static_cast<uint32_t>(i));
        // The order protects the later reads: the behaviour is looked at just for objects that are
        // not particles, and `wanted` runs just for the right behaviour, so it may rely on that
        // kind's data layout.
        if ((read_u16(rdram, candidate + ob::flags) & ob::flag_particle) != 0 ||
            read_s16(rdram, candidate + ob::behaviour_id) != behaviour || !wanted(candidate)) {
            continue;
        }
        // Height counts here, unlike in the battle arenas' distances.
        const Vec3 d = game::objects::position_of(rdram, candidate) - from;
        if (const float distance = root(rdram, ctx, d.dot(d)); distance < best) {
            best = distance;
            found = candidate;
        }
    }
    return found;
}

} // namespace

// (object, racer data, rate): the egg arena's computer racer.
RECOMP_FUNC void racer_ai_eggs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_ai_eggs", game::vram::racer_ai_eggs);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    clear_inputs(rdram);
    // The accelerator is held in every state, and also when the function returns early because
    // there are not four racers.
    write_u32(rdram, racer_buttons_held, button_a);
    const uint32_t list = arena_racer_list(rdram, ctx);
    if (list == 0) {
        return;
    }
    const uint32_t params = recomp::call<uint32_t>(level_header, rdram, ctx) + arena_parameters;
    const int32_t slot = read_s8(rdram, racer + rd::racer_slot);
    const Vec3 here = game::objects::position_of(rdram, object);
    uint8_t state = read_u8(rdram, racer + rd::boss_ai_byte);
    // The plan is a request for the next choice of state. 0 asks for nothing special, 1 to 8 name
    // a state, 0x40 plus a slot means raiding that racer's nest, and 0x80 means going for weapons
    // or rivals. It shares its byte with the battle arenas' previous node.
    uint8_t plan = read_u8(rdram, racer + rd::ai_target_index);
    // Counts up while the racer touches the ground without a break. Beyond 60 it gives up what it
    // was doing and heads for a marker, which gets a stuck racer moving again.
    if (read_s8(rdram, racer + rd::ground_contacts) == 0) {
        write_s16(rdram, racer + rd::ai_action_timer, 0);
    } else {
        const int16_t timer = static_cast<int16_t>(read_s16(rdram, racer + rd::ai_action_timer) + rate);
        write_s16(rdram, racer + rd::ai_action_timer, timer);
        if (timer > 60) {
            write_s16(rdram, racer + rd::ai_action_timer, 0);
            state = 0;
            plan = go_home;
        }
    }
    uint32_t target = read_u32(rdram, racer + rd::ai_target_node);
    // Each pass picks a state and looks for its target. A pass that finds nothing sets the plan to
    // 0x80 and tries again, so an impossible wish turns into a fight or a search for a weapon.
    for (int32_t pass = 0; state == 0; ++pass) {
        if (pass == egg_plan_limit) {
            target = 0;
            break;
        }
        int32_t best = 0, leader = 0;
        for (int32_t i = arena_racers - 1; i >= 0; --i) {
            const uint8_t status = read_u8(rdram, egg_status + static_cast<uint32_t>(i));
            // The count in the low four bits weighs 3, bit 0x40 adds 2 and otherwise bit 0x80 adds
            // 1: a status of 0x41 scores 5 and 0x82 scores 7. Slots are visited from 3 down and
            // must beat the best so far, so a tie goes to the higher slot.
            const int8_t score = static_cast<int8_t>((status & 15) * 3 + ((status & 0x40) != 0   ? 2
                                                                          : (status & 0x80) != 0 ? 1
                                                                                                 : 0));
            if (score > best) {
                best = score;
                leader = i;
            }
        }
        // -1 lets the marker search accept any index.
        int32_t t = -1;
        if ((plan & 0x40) != 0) {
            // A plan of 0x43 becomes a raid on the nest of slot 3.
            t = plan & 15;
            state = raid_nest;
            plan = 0;
        }
        if ((plan & 0x80) != 0) {
            bool raid = roll(rdram, ctx, read_s8(rdram, params + bank_chance));
            if (!raid && roll(rdram, ctx, read_s8(rdram, params + player_target_chance)) &&
                recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0) {
                leader = 0;
            }
            if (raid) {
                t = -1;
                // Looks for a rival whose status has bit 0x40 and keeps the last one found, so the
                // highest such slot is raided. When there is none, the choice falls through to
                // weapons and attacks.
                for (int32_t i = 0; i < arena_racers; ++i) {
                    if (i != slot && (read_u8(rdram, egg_status + static_cast<uint32_t>(i)) & 0x40) != 0) {
                        t = i;
                    }
                }
                if (t >= 0) {
                    state = rival_marker;
                } else {
                    raid = false;
                }
            }
            if (!raid) {
                if (read_s8(rdram, racer + rd::weapon_count) == 0) {
                    state = fetch_weapon;
                } else {
                    state = attack;
                    // A racer that leads takes the next slot as its victim so that it does not
                    // attack itself; from slot 3 that wraps to 0.
                    t = leader == slot ? (slot + 1) & 3 : leader;
                }
            }
            plan = 0;
        }
        // A carried egg overrides the choices above, but a plan naming a state still overrides
        // this. That is how a racer that has just taken an egg goes to its own marker first and
        // delivers afterwards.
        if (read_u32(rdram, racer + rd::held_item) != 0) {
            state = deliver_egg;
        }
        if (plan != 0) {
            state = plan;
        }
        plan = 0;
        const uint32_t interaction = read_u32(rdram, object + ob::interaction);
        // Reached with no state chosen. Without a hit value from 1 to 3 the state stays 0, nothing
        // is found, and the next pass runs with plan 0x80.
        if (state == 0 && interaction != 0) {
            const uint8_t hit = read_u8(rdram, interaction + interaction_hit);
            if (hit >= 1 && hit <= 3) {
                state = fetch_egg;
            }
        }
        // Tested last, so a finished racer goes home whatever else was planned.
        if (read_s8(rdram, racer + rd::finished) != 0) {
            state = go_home;
        }
        const auto egg_in = [&](int32_t wanted_state, int32_t owner) {
            // The filters copy their values, so they do not depend on t or on this scope after
            // they are made.
            return [=](uint32_t egg) {
                const uint32_t data = read_u32(rdram, egg + ob::behaviour_data);
                return read_s8(rdram, data + egg_state) == wanted_state &&
                       (owner < 0 || read_s8(rdram, data + egg_nest_owner) == owner);
            };
        };
        const auto marker = [&](uint8_t kind, int32_t index) {
            return [=](uint32_t m) {
                const uint32_t entry = entry_of(rdram, m);
                return entry != 0 && read_u8(rdram, entry + marker_kind) == kind &&
                       (index == -1 || read_u8(rdram, entry + marker_index) == index);
            };
        };
        uint32_t found = 0;
        switch (state) {
        case fetch_egg:
            found = nearest_object(rdram, ctx, here, egg_behaviour, egg_in(0, -1));
            break;
        case deliver_egg:
            found = nearest_object(rdram, ctx, here, marker_behaviour, marker(0, t));
            break;
        case go_home:
        case rival_marker:
            // Both states look for the same kind of marker, and t separates them: a raid has set
            // it to the rival's slot, while -1 accepts the nearest marker of that kind.
            found = nearest_object(rdram, ctx, here, marker_behaviour, marker(2, t));
            break;
        case own_marker:
            t = slot;
            found = nearest_object(rdram, ctx, here, marker_behaviour, marker(2, t));
            break;
        case fetch_weapon:
            found = nearest_object(rdram, ctx, here, weapon_balloon_behaviour, [](uint32_t) { return true; });
            break;
        case raid_nest:
            // State 3 together with the owner picks an egg lying in that rival's nest, whereas
            // fetch_egg takes eggs in state 0 without asking for an owner.
            found = nearest_object(rdram, ctx, here, egg_behaviour, egg_in(3, t));
            break;
        case attack:
            found = recomp::call<uint32_t>(get_racer_object, rdram, ctx, t);
            break;
        default:
            break;
        }
        target = found;
        if (found == 0) {
            plan = 0x80;
            state = 0;
        }
    }
    write_u32(rdram, racer + rd::ai_target_node, target);
    float d = 0.0f;
    if (target == 0) {
        // The state must be dropped here because d is still 0 and would otherwise pass for arrival
        // in the switch below.
        state = 0;
    } else {
        // Kept apart from target, which may be cleared just below, so that steering still has a
        // valid object for this frame.
        const uint32_t steer_at = target;
        if (read_s16(rdram, target + ob::behaviour_id) == egg_behaviour) {
            const int8_t lying = read_s8(rdram, read_u32(rdram, target + ob::behaviour_data) + egg_state);
            // The egg is no longer in the state it was chosen for, so it is given up. The next
            // call finds no target and resets the state to 0.
            if ((state == fetch_egg && lying != 0) || (state == raid_nest && lying != 3)) {
                target = 0;
                write_u32(rdram, racer + rd::ai_target_node, 0);
            }
        }
        const Vec3 to = game::objects::position_of(rdram, steer_at) - here;
        d = root(rdram, ctx, to.dot(to));
        if (d > 0.0f) {
            // Divided by 32, so the steering is half as sharp as in the battle arenas: an error of
            // 2048 gives -64.
            write_s32(rdram, racer_stick_x, (-heading_error(rdram, ctx, racer, to.x, to.z)) >> 5);
            int32_t p =
                recomp::call<int32_t>(arctan2_f, rdram, ctx, to.y, root(rdram, ctx, to.x * to.x + to.z * to.z)) &
                0xFFFF;
            // Brings the upper half of the circle below zero: 0xF000 becomes -4095, which gives a
            // stick value of 31.
            if (p > 0x8000) {
                p -= 0xFFFF;
            }
            write_s32(rdram, racer_stick_y, (-p) >> 7);
        }
        // Circling for too long: drive straight for a while.
        int8_t circling = read_s8(rdram, racer + rd::ai_start_skill);
        const int32_t stick = read_s32(rdram, racer_stick_x);
        // ai_start_skill serves as the counter. The stick must stay beyond 60 for 111 calls in a
        // row, which sets it to -40; the next 40 calls then fly with fixed sticks until it is back
        // at 0. One gentler call restarts the count. It counts calls, not the rate.
        if (circling < 0) {
            write_s32(rdram, racer_stick_x, 0);
            write_s32(rdram, racer_stick_y, -35);
            ++circling;
        } else if (stick > 60 || stick < -60) {
            if (++circling > 110) {
                circling = -40;
            }
        } else {
            circling = 0;
        }
        write_s8(rdram, racer + rd::ai_start_skill, circling);
    }
    switch (state) {
    case fetch_egg:
    case raid_nest:
        // Holding an item means that the egg was taken, so the racer is sent to its own marker
        // through the plan.
        if (read_u32(rdram, racer + rd::held_item) != 0) {
            state = 0;
            plan = own_marker;
        }
        break;
    case deliver_egg:
        // Close enough to the marker, the button press asks for the egg to be let go. The state
        // returns to 0 so that the next call chooses again.
        if (d < 100.0f) {
            state = 0;
            or_u32(rdram, racer_buttons_pressed, button_z);
        }
        break;
    case go_home:
    case own_marker:
        state = d < 200.0f ? 0 : state;
        break;
    case fetch_weapon:
        state = read_s8(rdram, racer + rd::weapon_count) != 0 ? 0 : state;
        break;
    case attack:
        if (read_s8(rdram, racer + rd::weapon_count) == 0) {
            state = 0;
        }
        // The shot depends on distance alone, without a test of the direction. Afterwards a new
        // choice is made, so each shot may go to another rival.
        if (static_cast<double>(d) < read_f64(rdram, fire_distance)) {
            or_u32(rdram, racer_buttons_released, button_z);
            state = 0;
        }
        break;
    case rival_marker:
        // Arriving at the rival's marker turns its index into a raid plan: index 2 gives 0x42,
        // which the next call decodes. The marker filter accepted just objects with a spawn entry,
        // so reading it here is possible.
        if (d < 200.0f && target != 0) {
            state = 0;
            plan = static_cast<uint8_t>(0x40 | (read_u8(rdram, entry_of(rdram, target) + marker_index) & 3));
        }
        break;
    default:
        break;
    }
    // State and plan are all that carries over besides the target. A state of 0 makes the next
    // call enter the planning loop.
    write_u8(rdram, racer + rd::boss_ai_byte, state);
    write_u8(rdram, racer + rd::ai_target_index, plan);
}

// (address of the racer objects in slot order): each racer's egg status byte.
RECOMP_FUNC void racer_update_eggs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_update_eggs", game::vram::racer_update_eggs);
    const uint32_t objects = arg<uint32_t>(ctx, 0);
    // Reads four entries without checking the length of the list, so the caller must pass all four
    // racer objects.
    for (uint32_t i = 0; i < arena_racers; ++i) {
        const uint32_t racer = racer_of(rdram, read_u32(rdram, objects + 4 * i));
        // The lap field provides the low bits that the planner reads as a count, with two flags
        // added on top: a lap of 2 while holding an item gives 0x82. Counts have to stay below 16,
        // because the planner masks with 15.
        uint8_t status = read_u8(rdram, racer + rd::lap);
        if (read_s8(rdram, racer + rd::arena_value) != 0) {
            status |= 0x40;
        }
        if (read_u32(rdram, racer + rd::held_item) != 0) {
            status |= 0x80;
        }
        write_u8(rdram, egg_status + i, status);
    }
}
