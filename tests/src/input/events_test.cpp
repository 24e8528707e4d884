// The event pump and its filter: key latches, full screen, the rebinding scan,
// controller hot-plug, rumble, motion sensors, mouse motion, dropped files and quit.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "input_fixture.h"

namespace {

using input_test::InputTest;
using input_test::VirtualPad;
using zorv::input::GameInput;
using zorv::input::InputDevice;
using zorv::input::InputField;

// What the input layer asked of the UI and the menus.
struct Calls {
    // Copies of the events the filter passed on through the queue_event hook, in order; events the
    // filter keeps to itself do not show up here.
    std::vector<SDL_Event> queued;
    int fullscreen_toggles = 0;
    int cancels = 0;
    int game_started_notices = 0;
    std::vector<std::vector<std::filesystem::path>> drops;
    // Tests that rebind a particular input set this to its GameInput value cast to int; the filter
    // asks for it through the hook, so it has to be set before the events are delivered.
    int scanned_index = -1;
    // The hook reads this anew at each call, so a test can switch it between two deliveries
    // without installing the services again.
    bool capturing = false;
};
// At namespace scope because the hooks are lambdas without captures. It outlives each test, so
// SetUp has to reset it.
Calls calls;

// Installs hooks that only record what they are asked, then lets each test push hand-made SDL
// events and compare two results: what the hooks recorded and what the console state of port 0
// reads.
class EventsTest : public InputTest {
protected:
    void SetUp() override {
        // Must come first: the base starts SDL and resets the input layer, which also installs an
        // empty set of host services. Hooks set before this call would be lost.
        InputTest::SetUp();
        calls = Calls{};
        zorv::input::HostServices services;
        services.queue_event = [](const SDL_Event& event) { calls.queued.push_back(event); };
        services.toggle_fullscreen = [] { calls.fullscreen_toggles++; };
        services.cancel_scanning_input = [] {
            calls.cancels++;
            // The hook ends the scan itself, so after a cancel the tests can expect
            // all_input_disabled() to be false again.
            zorv::input::stop_scanning_input();
        };
        services.process_game_started = [] { calls.game_started_notices++; };
        services.drop_files = [](const std::vector<std::filesystem::path>& files) { calls.drops.push_back(files); };
        services.get_scanned_input_index = [] { return calls.scanned_index; };
        services.is_context_capturing_input = [] { return calls.capturing; };
        zorv::input::set_host_services(services);
    }

    // Pushes the events and pumps them through the filter.
    void deliver(std::initializer_list<SDL_Event> events) {
        // The whole batch is queued before the single pump. A key's down and up given together
        // therefore both arrive between two polls, which is how a tap shorter than a poll interval
        // is made.
        for (const SDL_Event& event : events) {
            push(event);
        }
        zorv::input::handle_events();
    }

    static size_t queued_of_type(Uint32 type) {
        size_t n = 0;
        for (const SDL_Event& event : calls.queued) {
            n += event.type == type ? 1 : 0;
        }
        return n;
    }

    // Here and in the two helpers below, which is SDL's instance id, not a device index. The value
    // exists only in the event: pushing it does not move the virtual pad's own axis.
    static SDL_Event axis_motion(SDL_JoystickID which, SDL_GameControllerAxis axis, Sint16 value) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = which;
        event.caxis.axis = static_cast<Uint8>(axis);
        event.caxis.value = value;
        return event;
    }
    static SDL_Event button(SDL_JoystickID which, SDL_GameControllerButton b, bool down) {
        SDL_Event event{};
        // SDL carries the direction twice, in the event type and in the state field, so both are
        // set to agree.
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = which;
        event.cbutton.button = static_cast<Uint8>(b);
        event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        return event;
    }
    // SDL gives accelerometer data in metres per second squared and gyroscope data in radians per
    // second, in the order x, y, z.
    static SDL_Event sensor(SDL_JoystickID which, SDL_SensorType type, float x, float y, float z) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERSENSORUPDATE;
        event.csensor.which = which;
        event.csensor.sensor = type;
        event.csensor.data[0] = x;
        event.csensor.data[1] = y;
        event.csensor.data[2] = z;
        return event;
    }
};

TEST_F(EventsTest, KeyLatchSeesTapsAndDropsRepeats) {
    // Pushed key events do not change SDL's key array, so only the latch is seen.
    poll_buttons();
    deliver({key_down(SDL_SCANCODE_SPACE), key_up(SDL_SCANCODE_SPACE)});
    EXPECT_EQ(read_buttons(), 0x8000) << "a latch is seen before the next poll";
    // The press latch lives through one poll: the first poll after the tap still reports the
    // button and the second one has dropped it.
    EXPECT_EQ(poll_buttons(), 0x8000) << "and by the poll after the tap";
    EXPECT_EQ(poll_buttons(), 0);
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 1u);
    EXPECT_EQ(queued_of_type(SDL_KEYUP), 1u);

    // A held key's repeats neither latch again nor reach the UI.
    deliver({key_down(SDL_SCANCODE_Q)});
    // Uses up the latch of Q's first press, so that whatever the next poll reports could only come
    // from the repeats.
    poll_buttons();
    deliver({key_down(SDL_SCANCODE_Q, 0, true), key_down(SDL_SCANCODE_Q, 0, true)});
    EXPECT_EQ(poll_buttons(), 0);
    // Still 2, one for SPACE and one for Q's first press; neither of the two repeats was added.
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 2u);

    // A UI that captures input gets the repeats (for text fields), still unlatched.
    calls.capturing = true;
    deliver({key_down(SDL_SCANCODE_Q, 0, true)});
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 3u);
    // Switched off before the poll, so the capture itself cannot be the reason why no button is
    // read.
    calls.capturing = false;
    EXPECT_EQ(poll_buttons(), 0);
}

TEST_F(EventsTest, FullScreenShortcuts) {
    deliver({key_down(SDL_SCANCODE_F11)});
    EXPECT_EQ(calls.fullscreen_toggles, 1);
    // Unlike Alt+Return below, F11 toggles and is still passed on to the UI.
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 1u);

    // Alt+Return only toggles: no latch for START, nothing queued.
    deliver({key_down(SDL_SCANCODE_RETURN, KMOD_RALT)});
    EXPECT_EQ(calls.fullscreen_toggles, 2);
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 1u);
    EXPECT_EQ(poll_buttons(), 0);

    // Return alone is START.
    deliver({key_down(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(calls.fullscreen_toggles, 2);
    EXPECT_EQ(poll_buttons(), 0x1000);

    // The debug window's keyboard takes every key, shortcuts included.
    zorv::input::HostServices services = zorv::input::get_host_services();
    // Added to a copy of the services in use, because set_host_services takes a complete set;
    // starting from an empty one would drop the recording hooks.
    services.debug_ui_want_capture_keyboard = [] { return true; };
    zorv::input::set_host_services(services);
    deliver({key_down(SDL_SCANCODE_F11), key_down(SDL_SCANCODE_SPACE)});
    EXPECT_EQ(calls.fullscreen_toggles, 2);
    // The two queued so far are the first F11 and the plain Return. Nothing was added while the
    // debug window held the keyboard.
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 2u);
}

TEST_F(EventsTest, KeyboardScanCapturesKeys) {
    // F11 during a keyboard scan toggles full screen and is also captured.
    zorv::input::start_scanning_input(InputDevice::Keyboard);
    EXPECT_TRUE(zorv::input::all_input_disabled());
    // F11 ends the scan as soon as it is captured, so G, although in the same batch, is already
    // handled as an ordinary key and queued.
    deliver({key_down(SDL_SCANCODE_F11), key_down(SDL_SCANCODE_G)});
    EXPECT_EQ(calls.fullscreen_toggles, 1);
    EXPECT_FALSE(zorv::input::all_input_disabled());
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField::key(SDL_SCANCODE_F11));
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField{}) << "reading the capture clears it";
    EXPECT_EQ(queued_of_type(SDL_KEYDOWN), 1u) << "only G, after the scan ended";

    // Controllers are ignored while the keyboard is scanned.
    VirtualPad& pad = plug_pad();
    // Plugging a pad in pumps events as well. Clearing here makes sure the emptiness check below
    // concerns only what arrives during the scan.
    calls.queued.clear();
    zorv::input::start_scanning_input(InputDevice::Keyboard);
    // 30000 of 32767 is about 0.92 of full travel, well past the half that a controller scan
    // needs, so only the choice of device keeps it from being captured.
    deliver({axis_motion(pad.instance, SDL_CONTROLLER_AXIS_LEFTX, 30000),
             button(pad.instance, SDL_CONTROLLER_BUTTON_A, true)});
    EXPECT_TRUE(zorv::input::all_input_disabled());
    EXPECT_TRUE(calls.queued.empty());

    // Escape cancels without a capture.
    deliver({key_down(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(calls.cancels, 1);
    EXPECT_FALSE(zorv::input::all_input_disabled());
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField{});
    EXPECT_EQ(poll_buttons(), 0) << "keys taken by a scan do not latch";
}

TEST_F(EventsTest, ControllerScanCapturesAxisDirections) {
    VirtualPad& pad = plug_pad();
    // A captured axis is stored as its SDL number plus one, with the direction as the sign, since
    // axis 0 could not carry a sign. LEFTX is 0, so pushing it left gives -1; RIGHTY is 3, so down
    // gives 4; TRIGGERRIGHT is 5 and gives 6. The value must lie beyond half travel: 0.6 is
    // captured, exactly -0.5 is not.
    const struct {
        SDL_GameControllerAxis axis;
        Sint16 value;
        InputField capture; // empty: nothing captured
    } rows[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -19661, InputField::axis(-1)}, // -0.6
        {SDL_CONTROLLER_AXIS_RIGHTY, 19661, InputField::axis(4)},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, InputField::axis(6)},
        {SDL_CONTROLLER_AXIS_RIGHTX, 13107, InputField{}}, // 0.4
        {SDL_CONTROLLER_AXIS_LEFTY, -16384, InputField{}}, // exactly -0.5
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        calls.queued.clear();
        zorv::input::start_scanning_input(InputDevice::Controller);
        deliver({axis_motion(pad.instance, row.axis, row.value)});
        EXPECT_EQ(zorv::input::get_scanned_input(), row.capture);
        // Without a capture the scan goes on and the motion is swallowed: the UI does not get it
        // even though nothing came of it.
        if (row.capture.empty()) {
            EXPECT_TRUE(zorv::input::all_input_disabled());
            EXPECT_TRUE(calls.queued.empty());
        } else {
            ASSERT_EQ(calls.queued.size(), 1u);
            // A capture sends the UI one user event with the plain SDL axis number in its code, in
            // place of the raw motion event.
            EXPECT_EQ(calls.queued[0].type, SDL_USEREVENT);
            EXPECT_EQ(calls.queued[0].user.code, row.axis);
            EXPECT_EQ(calls.queued[0].user.data1, nullptr);
        }
        // Rows that captured nothing leave the scan running. Stopping it gives the next row a
        // fresh start and lets the check after the loop run without a scan.
        zorv::input::stop_scanning_input();
    }
    // Without a scan, axis motion goes to the UI.
    calls.queued.clear();
    // 100 of 32767 is about 0.003 of full travel, so even a motion this small is passed on.
    deliver({axis_motion(pad.instance, SDL_CONTROLLER_AXIS_LEFTX, 100)});
    EXPECT_EQ(queued_of_type(SDL_CONTROLLERAXISMOTION), 1u);
}

TEST_F(EventsTest, ControllerScanOfMenuInputs) {
    VirtualPad& pad = plug_pad();
    calls.queued.clear();
    // Rebinding TOGGLE_MENU: sticks and the D-pad capture nothing, button up still
    // reaches the UI, and Back (the default TOGGLE_MENU binding) cancels.
    calls.scanned_index = static_cast<int>(GameInput::TOGGLE_MENU);
    zorv::input::start_scanning_input(InputDevice::Controller);
    // Only the button-up is expected in the queue: the stick motion and the D-pad press are both
    // swallowed while the scan stays active.
    deliver({axis_motion(pad.instance, SDL_CONTROLLER_AXIS_LEFTX, 30000),
             button(pad.instance, SDL_CONTROLLER_BUTTON_DPAD_UP, true),
             button(pad.instance, SDL_CONTROLLER_BUTTON_DPAD_UP, false)});
    EXPECT_TRUE(zorv::input::all_input_disabled());
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField{});
    ASSERT_EQ(calls.queued.size(), 1u);
    EXPECT_EQ(calls.queued[0].type, SDL_CONTROLLERBUTTONUP);
    deliver({button(pad.instance, SDL_CONTROLLER_BUTTON_BACK, true)});
    EXPECT_EQ(calls.cancels, 1);
    EXPECT_FALSE(zorv::input::all_input_disabled());
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField{});

    // A game input takes D-pad buttons.
    calls.scanned_index = static_cast<int>(GameInput::C_UP);
    zorv::input::start_scanning_input(InputDevice::Controller);
    deliver({button(pad.instance, SDL_CONTROLLER_BUTTON_DPAD_UP, true)});
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField::button(SDL_CONTROLLER_BUTTON_DPAD_UP));

    // A menu input takes other buttons; keys are ignored while a controller is scanned.
    calls.scanned_index = static_cast<int>(GameInput::APPLY_MENU);
    zorv::input::start_scanning_input(InputDevice::Controller);
    // The key comes first on purpose: had it ended the scan, the Y press after it would not have
    // been captured.
    deliver({key_down(SDL_SCANCODE_H), button(pad.instance, SDL_CONTROLLER_BUTTON_Y, true)});
    EXPECT_EQ(zorv::input::get_scanned_input(), InputField::button(SDL_CONTROLLER_BUTTON_Y));
}

TEST_F(EventsTest, UnplugAndReplug) {
    testing::internal::CaptureStderr();
    // Both streams are captured because the messages are split: added and removed go to stdout,
    // opened goes to stderr.
    testing::internal::CaptureStdout();
    VirtualPad& pad = plug_pad();
    const SDL_JoystickID first = pad.instance;
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(poll_buttons(), 0x8000);

    // Detaching makes SDL queue a removal event; the input layer lets go of the pad when the
    // following pump handles it.
    pad.unplug();
    zorv::input::handle_events();
    EXPECT_EQ(read_buttons(), 0) << "a removed controller is gone at once";

    VirtualPad& again = plug_pad();
    again.set_button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(read_buttons(), 0) << "an added controller is read from the next poll";
    EXPECT_EQ(poll_buttons(), 0x4000);
    std::fflush(stdout);
    // Both captures are ended before the first check on them, so that failure messages reach the
    // real streams.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Controller removed: " + std::to_string(first) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Controller added: "), std::string::npos) << out;
    EXPECT_NE(err.find("Controller opened: Test Pad (instance " + std::to_string(first) + ")\n"), std::string::npos)
        << err;
    // SDL gives a pad that is plugged in again a new instance id, so the log must show an opening
    // for each of the two ids.
    EXPECT_NE(err.find("Controller opened: Test Pad (instance " + std::to_string(again.instance) + ")\n"),
              std::string::npos)
        << err;

    // Removal and sensor events for instances the registry does not hold are ignored.
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    // An id no device here has. The last check reads B again to show that the pad still plugged in
    // was left alone.
    removed.cdevice.which = 9999;
    deliver({removed, sensor(9999, SDL_SENSOR_GYRO, 1.0f, 1.0f, 1.0f)});
    EXPECT_EQ(poll_buttons(), 0x4000);
}

TEST_F(EventsTest, DuplicateAddKeepsTheFirstHandle) {
    VirtualPad& pad = plug_pad();
    zorv::input::initialize_controllers(); // opens every listed device again
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    // For an added event SDL puts the device index here, while a removed event carries the
    // instance id. Mixing them up would address another device.
    added.cdevice.which = pad.device_index;
    testing::internal::CaptureStderr();
    deliver({added});
    // SDL counts the opens of one device and returns the same handle, so a second open has to be
    // matched by a close. The missing message shows that the duplicate was not registered as a new
    // pad.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Controller opened"), std::string::npos);
    pad.set_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_EQ(poll_buttons(), 0x0020);
    // One removal closes the one handle held; the duplicates were given back.
    pad.unplug();
    zorv::input::handle_events();
    EXPECT_EQ(poll_buttons(), 0);
}

TEST_F(EventsTest, RumbleRampAndStrength) {
    VirtualPad& pad = plug_pad();
    zorv::input::poll_inputs();
    zorv::input::set_rumble(1, true); // only port 0 rumbles
    zorv::input::update_rumble();
    EXPECT_EQ(pad.rumble_high, 0);

    zorv::input::set_rumble(0, true);
    int updates = 0;
    // Full level at the fixture's strength of 25 is 65535 * 25 / 100 = 16383.75, cut to 16383. The
    // limit of 100 keeps a ramp that stalls from hanging the test.
    while (pad.rumble_high < 16383 && updates < 100) {
        zorv::input::update_rumble();
        updates++;
        // Rumble drives the high-frequency motor only; the low one stays at 0 throughout the ramp.
        EXPECT_EQ(pad.rumble_low, 0);
    }
    EXPECT_EQ(updates, 6);
    EXPECT_EQ(pad.rumble_high, 16383);

    // The motor stops after 26 updates; the level itself reaches 0 one update later.
    zorv::input::set_rumble(0, false);
    updates = 0;
    while (pad.rumble_high > 0 && updates < 100) {
        zorv::input::update_rumble();
        updates++;
    }
    EXPECT_EQ(updates, 26);

    // Strength is a percentage held to 0 through 100: 250 acts as 100, -20 as 0, and 50 gives
    // 32767.5, cut to 32767.
    const struct {
        int strength;
        Uint16 full;
    } rows[] = {{100, 65535}, {250, 65535}, {-20, 0}, {50, 32767}};
    zorv::input::set_rumble(0, true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strength);
        zorv::input::set_rumble_strength(row.strength);
        // Six updates are what the full ramp took above. Rumble stays on between rows, so later
        // rows are already at full level and only the strength changes.
        for (int i = 0; i < 6; i++) {
            zorv::input::update_rumble();
        }
        EXPECT_EQ(pad.rumble_high, row.full);
    }
}

TEST_F(EventsTest, GyroAndMouseDeltas) {
    VirtualPad& pad = plug_pad();
    // Level controller turning about its x axis at 1 rad/s.
    deliver({sensor(pad.instance, SDL_SENSOR_ACCEL, 0.0f, 9.80665f, 0.0f),
             sensor(pad.instance, SDL_SENSOR_GYRO, 1.0f, 0.0f, 0.0f)});
    zorv::input::poll_inputs();
    // Start values that differ from the expected results where that result is 0, so a delta that
    // is never written would be noticed.
    float x = 0.0f, y = 1.0f;
    zorv::input::get_gyro_deltas(&x, &y);
    // 1 rad/s is 57.29578 degrees per second, and with the fixture's gyro sensitivity of 50 half
    // of that is expected, about 28.65.
    EXPECT_NEAR(x, 57.29578f * 0.5f, 1e-3f);
    EXPECT_EQ(y, 0.0f);
    zorv::input::poll_inputs();
    zorv::input::get_gyro_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f) << "a poll takes the pending motion once";
    // Turning left about the up axis while level is a positive yaw.
    deliver({sensor(pad.instance, SDL_SENSOR_GYRO, 0.0f, 1.0f, 0.0f)});
    // No new accelerometer event was sent; the earlier reading still tells which way is up.
    zorv::input::poll_inputs();
    zorv::input::get_gyro_deltas(&x, &y);
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    EXPECT_NEAR(y, 57.29578f * 0.5f, 1e-3f);

    // Mouse motion adds up between polls and is scaled by the sensitivity.
    zorv::input::set_mouse_sensitivity(50);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 10;
    motion.motion.yrel = -4;
    deliver({motion, motion});
    zorv::input::poll_inputs();
    zorv::input::get_mouse_deltas(&x, &y);
    // Two motions of 10 and -4 add up to 20 and -8; a sensitivity of 50 halves them to 10 and -4.
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, -4.0f);
    EXPECT_EQ(queued_of_type(SDL_MOUSEMOTION), 2u);
    // While the UI captures input the motion is queued but not taken.
    calls.capturing = true;
    deliver({motion});
    zorv::input::poll_inputs();
    zorv::input::get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(queued_of_type(SDL_MOUSEMOTION), 3u);
}

TEST_F(EventsTest, DroppedFilesQuitAndGameStart) {
    auto drop = [](Uint32 type, const char* file) {
        SDL_Event event{};
        event.type = type;
        // SDL expects the receiver of a drop event to release the name with SDL_free, so it must
        // come from SDL's allocator. Begin and complete events carry no name.
        event.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
        return event;
    };
    deliver({drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPFILE, "one.nrm"), drop(SDL_DROPFILE, "two.rtz"),
             drop(SDL_DROPCOMPLETE, nullptr)});
    // The files between begin and complete are gathered and handed over in one call, in the order
    // they were dropped.
    ASSERT_EQ(calls.drops.size(), 1u);
    EXPECT_EQ(calls.drops[0], (std::vector<std::filesystem::path>{"one.nrm", "two.rtz"}));
    EXPECT_TRUE(calls.queued.empty());

    // The game-started notice comes once.
    zaduzudavov::set_game_running();
    zorv::input::handle_events();
    zorv::input::handle_events();
    EXPECT_EQ(calls.game_started_notices, 1);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    deliver({quit});
    EXPECT_TRUE(zaduzudavov::has_exited());
    // After the quit each pump takes one event and drops it.
    push(key_down(SDL_SCANCODE_A));
    push(key_down(SDL_SCANCODE_B));
    // A single pump for two waiting keys: A is taken and discarded, B must still be in SDL's
    // queue.
    zorv::input::handle_events();
    EXPECT_TRUE(calls.queued.empty());
    SDL_Event left{};
    // Peeking leaves B where it is; the fixture's teardown flushes it before the next test.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
    EXPECT_EQ(left.key.keysym.scancode, SDL_SCANCODE_B);
}

TEST_F(EventsTest, ConsoleCallbacks) {
    const zaduzudavov::input::callbacks_t callbacks = zorv::input::make_input_callbacks();
    EXPECT_EQ(callbacks.poll_input, &zorv::input::poll_inputs);
    EXPECT_EQ(callbacks.get_input, &zorv::input::get_n64_input);
    EXPECT_EQ(callbacks.set_rumble, &zorv::input::set_rumble);
    // No pad is plugged in here, yet port 0 reports a device and a pak, so the game sees a
    // controller even when only the keyboard is used.
    const auto port0 = callbacks.get_connected_device_info(0);
    EXPECT_EQ(port0.connected_device, 1);
    EXPECT_EQ(port0.connected_pak, 1);
    for (int port : {1, 2, 3}) {
        const auto info = callbacks.get_connected_device_info(port);
        EXPECT_EQ(info.connected_device, 0);
        EXPECT_EQ(info.connected_pak, 0);
    }
}

// The game's thread polls and reads while the main thread plugs and unplugs pads and
// rebinds, and the video-interrupt thread rumbles: no handle is read after it closed.
TEST_F(EventsTest, ReadsRumbleAndHotPlugFromSeveralThreads) {
    // Both threads hold this by reference, so they must be joined before the test returns.
    std::atomic<bool> done{false};
    std::thread game([&done] {
        while (!done.load()) {
            zorv::input::poll_inputs();
            uint16_t buttons = 0;
            float x = 0.0f, y = 0.0f;
            zorv::input::get_n64_input(0, &buttons, &x, &y);
            // Ties rumble to the A button, so the level keeps changing while the other thread is
            // updating it.
            zorv::input::set_rumble(0, (buttons & 0x8000) != 0);
        }
    });
    std::thread vi([&done] {
        while (!done.load()) {
            zorv::input::update_rumble();
        }
    });
    for (int i = 0; i < 20; i++) {
        VirtualPad& pad = plug_pad();
        pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
        // Rewrites the binding at index 1 while the game thread reads it, going round controller
        // buttons 0 to 3.
        zorv::input::set_input_binding(GameInput::A, 1, InputDevice::Controller, InputField::button(i % 4));
        zorv::input::handle_events();
        // Destroys the pad, which detaches it from SDL; pad dangles from here on. The input layer
        // still holds its handle until the next pump handles the removal, and the other threads
        // may be using it in that gap.
        pads.clear();
        zorv::input::handle_events();
    }
    done.store(true);
    game.join();
    vi.join();
    // With the threads joined and each pad removed, no button may be left pressed, whatever the
    // threads read last.
    EXPECT_EQ(poll_buttons(), 0);
}

} // namespace
