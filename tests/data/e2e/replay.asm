; Prints what each step sees of key A (pressed, held, released). It presses nothing
; itself: whatever it sees comes from a played-back recording.
.code keys_create
    push.e 0
    conv.i.v
    pop.v.v global.t
.code keys_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.t
    call.i show_debug_message, 1
    popz.v
    push.e 65
    conv.i.v
    call.i keyboard_check_pressed, 1
    call.i show_debug_message, 1
    popz.v
    push.e 65
    conv.i.v
    call.i keyboard_check, 1
    call.i show_debug_message, 1
    popz.v
    push.e 65
    conv.i.v
    call.i keyboard_check_released, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.t
    push.e 8
    set.i.v eq
    bf go_on
    call.i game_end, 0
    popz.v
go_on:
