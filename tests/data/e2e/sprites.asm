; Precise collisions of sprites read from the image. The square of
; spr_square's frame 0 covers (2, 2)-(5, 5), its box (2, 0)-(7, 5) spans both
; frames. o_b at (104, 96) meets o_a's box but none of its solid pixels.
.code o_b_create
    ; place_meeting(104, 96, o_a): boxes overlap, squares apart
    push.e 0
    conv.i.v
    push.e 96
    conv.i.v
    push.e 104
    conv.i.v
    call.i place_meeting, 3
    call.i show_debug_message, 1
    popz.v
    ; place_meeting(102, 99, o_a): the squares share (104..105, 102..104)
    push.e 0
    conv.i.v
    push.e 99
    conv.i.v
    push.e 102
    conv.i.v
    call.i place_meeting, 3
    call.i show_debug_message, 1
    popz.v
    ; position_meeting(107, 100, o_a): inside the box, outside the square
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    push.e 107
    conv.i.v
    call.i position_meeting, 3
    call.i show_debug_message, 1
    popz.v
    ; position_meeting(307, 100, o_boxed): not precise, the box decides
    push.e 2
    conv.i.v
    push.e 100
    conv.i.v
    push.e 307
    conv.i.v
    call.i position_meeting, 3
    call.i show_debug_message, 1
    popz.v
.code rm_sprites_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
