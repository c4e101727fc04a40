; Asks about gamepads and joysticks in its first room's code and prints
; each answer on its own line: gamepad_is_supported, gamepad_get_device_count,
; gamepad_is_connected(0), gamepad_get_description(0), joystick_exists(1),
; joystick_axes(1).
.code rm_first_code
    call.i gamepad_is_supported, 0
    call.i show_debug_message, 1
    popz.v
    call.i gamepad_get_device_count, 0
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i gamepad_is_connected, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i gamepad_get_description, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i joystick_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i joystick_axes, 1
    call.i show_debug_message, 1
    popz.v
