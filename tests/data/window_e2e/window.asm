; A window the end-to-end test drives from outside: each event names itself
; on the console, so the test can tell what reached the game and in which step.
; Shift's events also show keyboard_lastkey: 160 for the left key, 161 for the right.
.code o_watch_create
    push.s "ready"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_step
    push.s "step"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_key_f1
    push.s "key 112"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_key_shift
    push.s "key 16"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v self.keyboard_lastkey
    call.i show_debug_message, 1
    popz.v
.code o_watch_release_shift
    push.s "release 16"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v self.keyboard_lastkey
    call.i show_debug_message, 1
    popz.v
.code o_watch_mouse_left
    push.s "mouse left"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_mouse_right
    push.s "mouse right"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_wheel_up
    push.s "wheel up"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_wheel_down
    push.s "wheel down"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_resized
    push.s "resized"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_watch_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_watch_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
