// The object behaviours: the kind table that the object system reads when it spawns
// an object and every frame, and what the behaviour code shares.
//
// One row per behaviour id 1-119: the kind's name, its initialise function (called
// once from spawn_object with the object, its spawn entry and a2 = 0), its per-frame
// function (called from obj_update with the object and the update rate; `object_only`
// kinds with the object alone), the bytes of behaviour data it keeps behind its model
// slots (`aligned` kinds on a 16-byte boundary) and its optional-record flags (bit 0
// shading, 1 shadow, 2 water effect, 3 model creation, 4 interaction, 5 collision).
// A cell is `none` until the kind's functions are written; writing a kind means
// filling its cells here, and a cell naming a function that does not exist fails to
// link. The ids and values are shared with the game image and with mods.
//
// Main thread only (spawn_object and obj_update).
#pragma once

#include <cstdint>

#include "recomp.h"

// clang-format off
// X(id, kind, initialise, per frame, per-frame arguments, data bytes, data placement, flags)
#define QMR_BEHAVIOUR_KINDS(X)                                                                                        \
    X(1,   racer,                     obj_init_racer,            none,                    with_rate,   548, plain,   0x1F) \
    X(2,   scenery,                   obj_init_scenery,          obj_loop_scenery,        with_rate,     0, plain,   0x13) \
    X(3,   fish,                      obj_init_fish,             obj_loop_fish,           with_rate,   288, aligned, 0x00) \
    X(4,   animator,                  obj_init_animator,         obj_loop_animator,       with_rate,    12, plain,   0x00) \
    X(5,   weapon,                    obj_init_weapon,           obj_loop_weapon,         with_rate,    32, plain,   0x16) \
    X(6,   smoke,                     obj_init_smoke,            obj_loop_smoke,          with_rate,     0, plain,   0x00) \
    X(7,   exit,                      obj_init_exit,             obj_loop_exit,           with_rate,    24, plain,   0x10) \
    X(8,   audio,                     obj_init_audio,            none,                    with_rate,    16, plain,   0x00) \
    X(9,   audioline,                 obj_init_audioline,        none,                    with_rate,    20, plain,   0x00) \
    X(10,  cameracontrol,             obj_init_cameracontrol,    obj_loop_cameracontrol,  with_rate,     0, plain,   0x00) \
    X(11,  setuppoint,                obj_init_setuppoint,       obj_loop_setuppoint,     with_rate,     0, plain,   0x00) \
    X(12,  zorv_whale,                obj_init_zorv_whale,       obj_loop_zorv_whale,     with_rate,    72, plain,   0x1B) \
    X(13,  checkpoint,                obj_init_checkpoint,       obj_loop_checkpoint,     with_rate,     0, plain,   0x10) \
    X(14,  door,                      obj_init_door,             obj_loop_door,           with_rate,    24, plain,   0x30) \
    X(15,  fogchanger,                obj_init_fogchanger,       obj_loop_fogchanger,     object_only,   0, plain,   0x00) \
    X(16,  ainode,                    obj_init_ainode,           obj_loop_ainode,         with_rate,    28, plain,   0x00) \
    X(17,  weaponballoon,             obj_init_weaponballoon,    obj_loop_weaponballoon,  with_rate,     8, plain,   0x12) \
    X(18,  weapon,                    obj_init_weapon,           obj_loop_weapon,         with_rate,    32, plain,   0x10) \
    X(19,  audioline,                 obj_init_audioline,        none,                    with_rate,    20, plain,   0x00) \
    X(20,  unused20,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(21,  unused21,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(22,  bombexplosion,             obj_init_bombexplosion,    obj_loop_bombexplosion,  with_rate,     0, plain,   0x00) \
    X(23,  wballoonpop,               obj_init_wballoonpop,      obj_loop_wballoonpop,    with_rate,     0, plain,   0x00) \
    X(24,  unused24,                  none,                      none,                    with_rate,     0, plain,   0x04) \
    X(25,  unknown25,                 obj_init_unknown25,        obj_loop_unknown25,      with_rate,     0, plain,   0x00) \
    X(26,  skycontrol,                obj_init_skycontrol,       obj_loop_skycontrol,     with_rate,     0, plain,   0x10) \
    X(27,  audioreverb,               obj_init_audioreverb,      none,                    with_rate,     6, plain,   0x00) \
    X(28,  torch_mist,                obj_init_torch_mist,       obj_loop_torch_mist,     with_rate,     0, plain,   0x00) \
    X(29,  texscroll,                 obj_init_texscroll,        obj_loop_texscroll,      with_rate,    12, plain,   0x00) \
    X(30,  modechange,                obj_init_modechange,       obj_loop_modechange,     with_rate,    24, plain,   0x10) \
    X(31,  stopwatchman,              obj_init_stopwatchman,     obj_loop_stopwatchman,   with_rate,    56, plain,   0x1B) \
    X(32,  banana,                    obj_init_banana,           obj_loop_banana,         with_rate,    12, plain,   0x12) \
    X(33,  rgbalight,                 obj_init_rgbalight,        none,                    with_rate,     0, plain,   0x00) \
    X(34,  unused34,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(35,  unused35,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(36,  buoy_pirateship,           obj_init_buoy_pirateship,  obj_loop_buoy_pirateship, with_rate,    0, plain,   0x10) \
    X(37,  weather,                   obj_init_weather,          obj_loop_weather,        with_rate,     0, plain,   0x00) \
    X(38,  bridge_whaleramp,          obj_init_bridge_whaleramp, obj_loop_bridge_whaleramp, with_rate,     8, plain,   0x39) \
    X(39,  rampswitch,                obj_init_rampswitch,       obj_loop_rampswitch,     with_rate,     0, plain,   0x12) \
    X(40,  seamonster,                obj_init_seamonster,       obj_loop_seamonster,     with_rate,    24, plain,   0x09) \
    X(41,  bonus,                     obj_init_bonus,            obj_loop_bonus,          with_rate,    24, plain,   0x10) \
    X(42,  unused42,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(43,  lensflare,                 obj_init_lensflare,        none,                    with_rate,     0, plain,   0x00) \
    X(44,  lensflareswitch,           obj_init_lensflareswitch,  none,                    with_rate,     0, plain,   0x00) \
    X(45,  collectegg,                obj_init_collectegg,       obj_loop_collectegg,     with_rate,    12, plain,   0x12) \
    X(46,  eggcreator,                obj_init_eggcreator,       obj_loop_eggcreator,     with_rate,     0, plain,   0x00) \
    X(47,  characterflag,             obj_init_characterflag,    obj_loop_characterflag,  with_rate,    40, aligned, 0x00) \
    X(48,  unused48,                  none,                      none,                    with_rate,     0, plain,   0x09) \
    X(49,  animation,                 obj_init_animation,        none,                    with_rate,     0, plain,   0x02) \
    X(50,  animobject,                none,                      obj_loop_animobject,     with_rate,    72, plain,   0x0B) \
    X(51,  animcamera,                none,                      obj_loop_animcamera,     with_rate,    72, plain,   0x02) \
    X(52,  infopoint,                 obj_init_infopoint,        obj_loop_infopoint,      with_rate,     0, plain,   0x10) \
    X(53,  animcar,                   none,                      obj_loop_animcar,        with_rate,    72, plain,   0x00) \
    X(54,  char_select,               none,                      obj_loop_char_select,    with_rate,    72, plain,   0x0B) \
    X(55,  trigger,                   obj_init_trigger,          obj_loop_trigger,        with_rate,    24, plain,   0x10) \
    X(56,  vehicleanim,               none,                      obj_loop_vehicleanim,    with_rate,    72, plain,   0x0B) \
    X(57,  airzippers_waterzippers,   obj_init_airzippers_waterzippers, obj_loop_airzippers_waterzippers, with_rate,     0, plain,   0x10) \
    X(58,  timetrialghost,            obj_init_timetrialghost,   obj_loop_timetrialghost, with_rate,     0, plain,   0x00) \
    X(59,  wavegenerator,             obj_init_wavegenerator,    none,                    with_rate,     0, plain,   0x00) \
    X(60,  wavepower,                 none,                      obj_loop_wavepower,      object_only,   0, plain,   0x00) \
    X(61,  butterfly,                 obj_init_butterfly,        obj_loop_butterfly,      with_rate,   272, aligned, 0x02) \
    X(62,  parkwarden,                obj_init_parkwarden,       obj_loop_parkwarden,     with_rate,    56, plain,   0x1B) \
    X(63,  unused63,                  none,                      none,                    with_rate,     0, plain,   0x09) \
    X(64,  worldkey,                  obj_init_worldkey,         obj_loop_worldkey,       with_rate,     0, plain,   0x12) \
    X(65,  bananacreator,             obj_init_bananacreator,    obj_loop_bananacreator,  with_rate,     0, plain,   0x00) \
    X(66,  treasuresucker,            obj_init_treasuresucker,   obj_loop_treasuresucker, with_rate,     0, plain,   0x00) \
    X(67,  log,                       obj_init_log,              obj_loop_log,            with_rate,     0, plain,   0x30) \
    X(68,  lavaspurt,                 obj_init_lavaspurt,        obj_loop_lavaspurt,      with_rate,     0, plain,   0x10) \
    X(69,  posarrow,                  obj_init_posarrow,         obj_loop_posarrow,       with_rate,     0, plain,   0x00) \
    X(70,  hittester,                 obj_init_hittester,        obj_loop_hittester,      with_rate,    72, plain,   0x3B) \
    X(71,  midifade,                  obj_init_midifade,         none,                    with_rate,    68, plain,   0x00) \
    X(72,  dynamic_lighting_object,   obj_init_dynamic_lighting_object, obj_loop_hittester, with_rate,  72, plain,   0x3B) \
    X(73,  effectbox,                 obj_init_effectbox,        obj_loop_effectbox,      with_rate,     0, plain,   0x00) \
    X(74,  trophycab,                 obj_init_trophycab,        obj_loop_trophycab,      with_rate,     8, plain,   0x31) \
    X(75,  gurgler,                   obj_init_gurgler,          obj_loop_gurgler,        with_rate,     0, plain,   0x00) \
    X(76,  flycoin,                   obj_init_flycoin,          obj_loop_flycoin,        with_rate,     0, plain,   0x00) \
    X(77,  goldenballoon,             obj_init_goldenballoon,    obj_loop_goldenballoon,  with_rate,    56, plain,   0x12) \
    X(78,  laserbolt,                 obj_init_laserbolt,        obj_loop_laserbolt,      with_rate,     0, plain,   0x10) \
    X(79,  lasergun,                  obj_init_lasergun,         obj_loop_lasergun,       with_rate,    20, plain,   0x10) \
    X(80,  gbparkwarden,              none,                      obj_loop_gbparkwarden,   with_rate,    72, plain,   0x0B) \
    X(81,  animobject,                none,                      obj_loop_animobject,     with_rate,    72, plain,   0x0A) \
    X(82,  groundzipper,              obj_init_groundzipper,     obj_loop_groundzipper,   with_rate,     0, plain,   0x12) \
    X(83,  overridepos,               obj_init_overridepos,      none,                    with_rate,    16, plain,   0x00) \
    X(84,  gorvikship,                obj_init_gorvikship,       obj_loop_gorvikship,     with_rate,    72, plain,   0x0B) \
    X(85,  animobject,                none,                      obj_loop_animobject,     with_rate,    72, plain,   0x00) \
    X(86,  animobject,                none,                      obj_loop_animobject,     with_rate,    72, plain,   0x0B) \
    X(87,  unused87,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(88,  silvercoin,                obj_init_silvercoin,       obj_loop_silvercoin,     with_rate,     0, plain,   0x12) \
    X(89,  boost,                     obj_init_boost,            none,                    with_rate,     0, plain,   0x00) \
    X(90,  wardensmoke,               obj_init_wardensmoke,      obj_loop_wardensmoke,    with_rate,     0, plain,   0x00) \
    X(91,  unused91,                  none,                      none,                    with_rate,     0, plain,   0x01) \
    X(92,  unused92,                  none,                      none,                    with_rate,     0, plain,   0x00) \
    X(93,  airzippers_waterzippers,   obj_init_airzippers_waterzippers, obj_loop_airzippers_waterzippers, with_rate,     0, plain,   0x10) \
    X(94,  unknown94,                 obj_init_unknown94,        obj_loop_unknown94,      with_rate,    96, plain,   0x00) \
    X(95,  dynamic_lighting_object,   obj_init_dynamic_lighting_object, none,             with_rate,     0, plain,   0x31) \
    X(96,  unknown96,                 obj_init_unknown96,        obj_loop_snowball,       with_rate,    72, plain,   0x3B) \
    X(97,  snowball,                  obj_init_snowball,         obj_loop_snowball,       with_rate,    72, plain,   0x3B) \
    X(98,  teleport,                  obj_init_teleport,         obj_loop_teleport,       with_rate,     0, plain,   0x10) \
    X(99,  lighthouse_rocketsignpost, obj_init_lighthouse_rocketsignpost, none,                    with_rate,     0, plain,   0x31) \
    X(100, lighthouse_rocketsignpost, obj_init_lighthouse_rocketsignpost, obj_loop_rocketsignpost, with_rate,     0, plain,   0x31) \
    X(101, unknown96,                 obj_init_unknown96,        obj_loop_snowball,       with_rate,    72, plain,   0x3A) \
    X(102, snowball,                  obj_init_snowball,         obj_loop_snowball,       with_rate,    72, plain,   0x3A) \
    X(103, hittester,                 obj_init_hittester,        obj_loop_hittester,      with_rate,    72, plain,   0x3A) \
    X(104, dynamic_lighting_object,   obj_init_dynamic_lighting_object, obj_loop_hittester, with_rate,  72, plain,   0x3A) \
    X(105, rangetrigger,              obj_init_rangetrigger,     obj_loop_rangetrigger,   with_rate,     0, plain,   0x00) \
    X(106, unused106,                 none,                      none,                    with_rate,     0, plain,   0x00) \
    X(107, unused107,                 none,                      none,                    with_rate,     0, plain,   0x00) \
    X(108, fireball_octoweapon,       obj_init_fireball_octoweapon, obj_loop_fireball_octoweapon, with_rate,     0, plain,   0x10) \
    X(109, frog,                      obj_init_frog,             obj_loop_frog,           with_rate,    52, plain,   0x0B) \
    X(110, silvercoin_adv2,           obj_init_silvercoin_adv2,  obj_loop_silvercoin,     with_rate,     0, plain,   0x12) \
    X(111, ttdoor,                    obj_init_ttdoor,           obj_loop_ttdoor,         with_rate,    24, plain,   0x30) \
    X(112, midifadepoint,             obj_init_midifadepoint,    none,                    with_rate,    32, plain,   0x00) \
    X(113, dooropener,                none,                      obj_loop_dooropener,     with_rate,    72, plain,   0x00) \
    X(114, unused114,                 none,                      none,                    with_rate,     0, plain,   0x01) \
    X(115, boarrocketeer,             none,                      obj_loop_boarrocketeer,  with_rate,    72, plain,   0x0B) \
    X(116, fireball_octoweapon,       obj_init_fireball_octoweapon, obj_loop_fireball_octoweapon, with_rate,    32, plain,   0x10) \
    X(117, levelname,                 obj_init_levelname,        obj_loop_levelname,      with_rate,     0, plain,   0x00) \
    X(118, midichset,                 obj_init_midichset,        none,                    with_rate,     4, plain,   0x00) \
    X(119, gorvghosts,                none,                      obj_loop_gorvghosts,     with_rate,    72, plain,   0x00)
// clang-format on

namespace game::behaviours {

// Id 0 has no row, so a value of 0 is outside the table, and kind_of answers it with nullptr. The
// rows run upward from here without gaps or repeats, so the place of a row in the list is its id
// minus this value: id 32, banana, is 31 rows after the first.
constexpr int32_t first_kind = 1;
// Nothing ties this number to QMR_BEHAVIOUR_KINDS: it is written by hand and has to equal the id
// of the last row. A row added at the end needs this raised with it. last_kind - first_kind + 1
// gives the row count, 119 - 1 + 1 = 119.
constexpr int32_t last_kind = 119;
// Id 119 is the one row past this bound, and its initialise cell is none, so stopping here leaves
// out no function of the table. An initialise function given to id 119 would need this bound
// raised too. Being inside the bound does not promise a function: id 50 is within it and has none.
constexpr int32_t last_initialised_kind = 118; // the initialise dispatch stops here
// Row 1 agrees with this bound, since its per-frame cell is none although it has an initialise
// function. There is no matching upper bound for the per-frame side because the last row, 119,
// does have a per-frame function. Ids inside the range can still lack one, such as 8, 9 and 20, so
// the cell has to be checked as well as the id.
constexpr int32_t first_looped_kind = 2;       // racers are updated by the racer code
// Rows 117, 118 and 119 all carry flags 0x00, so reading their flags or stopping at this bound
// gives the same answer: no optional records. If one of those rows is given a flag, this bound has
// to move up with it, or the new bit has no effect where the bound is applied.
constexpr int32_t last_flagged_kind = 116;     // the flags stop here

// The table's per-frame arguments column holds these enumerator names bare, so an expansion of the
// list has to qualify them, and renaming one here means renaming it in every row. Just two rows
// use object_only, 15 (fogchanger) and 60 (wavepower). Rows without a per-frame function also say
// with_rate, where it has no meaning.
enum class LoopArguments : uint8_t { with_rate, object_only };
// Three rows ask for aligned: 3 with 288 bytes, 47 with 40 and 61 with 272. Reaching a 16-byte
// boundary can skip up to 15 bytes: when the model slots end at an address whose last hex digit is
// 4, the data starts 12 bytes further on. The start is aligned but the size need not be a multiple
// of 16, as 40 = 2 x 16 + 8 shows, so whatever follows the data cannot count on the same boundary.
enum class DataPlacement : uint8_t { plain, aligned };

// One row of the table.
struct Kind {
    // The members follow the order of the table's columns after the id and the name, so a row can
    // be expanded into a braced initialiser as it stands; reordering them would put cells in the
    // wrong members. The id is not kept in the row, and one function can serve several ids, as
    // obj_init_weapon does for 5 and 18, so it cannot learn from its pointer which one it was
    // called for. A row without this function may still ask for data: id 50 has none and 72 bytes.
    recomp_func_ptr initialise;
    // Independent of initialise: id 8 has only an initialise function, id 50 only a per-frame one.
    // The pairs also cross kinds, so a change to one function can reach others: obj_loop_hittester
    // updates ids 70, 72, 103 and 104, two of which start in obj_init_dynamic_lighting_object, and
    // obj_loop_snowball updates 96, 97, 101 and 102. Data laid out by each of those initialise
    // functions has to suit the per-frame function it is paired with.
    recomp_func_ptr per_frame;
    // The function pointer has the same type for every kind, because arguments travel in the
    // recomp_context registers and not as C++ parameters. The compiler therefore cannot notice a
    // row whose value here disagrees with its per_frame function; this member is the only record
    // of which call form it expects.
    LoopArguments loop_arguments;
    // Zero means the kind keeps no data of its own. Sixteen bits are needed because the largest
    // row, racer, asks for 548 bytes, which would be cut to 548 - 512 = 36 in eight. Code that
    // stores more per object has to raise the row's number first. Rows that share functions can
    // differ here: obj_init_fireball_octoweapon serves id 108 with 0 bytes and id 116 with 32, so
    // shared code must not assume that the bytes are there.
    uint16_t data_bytes;
    // Matters only when data_bytes is not 0. The code that reserves the space and the code that
    // works out where the data starts have to apply the same placement, or they disagree by the
    // bytes skipped to reach the boundary.
    DataPlacement placement;
    // Racer's 0x1F sets bits 0 to 4, so it has every record except collision. 0x3A is binary
    // 111010, bits 1, 3, 4 and 5: shadow, model creation, interaction and collision, while 0x3B
    // adds shading. That one bit is the whole difference between ids 96 and 101, 97 and 102, 70
    // and 103, and 72 and 104, which otherwise have equal cells. Flags do not depend on the
    // functions: id 48 has neither function but carries 0x09.
    uint8_t flags;
};

// The row of a behaviour id 1-119; nullptr for any other id.
const Kind* kind_of(int32_t behaviour);

} // namespace game::behaviours
