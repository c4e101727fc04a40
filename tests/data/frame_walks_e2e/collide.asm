; Three instances on one spot. o_a meets o_b through its parent's collision
; handler, which takes that parent away: the pairs are rebuilt while the
; collision phase walks them, and o_d's own collision with o_b still runs in
; the same phase. In the second frame only o_d's runs. The game ends in the
; second end step.
.code o_pa_hit
    push.s "a hits b"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    ; object_set_parent(o_a, -1)
    push.e -1
    conv.i.v
    push.e 0
    conv.i.v
    call.i object_set_parent, 2
    popz.v
.code o_d_hit
    push.s "d hits b"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_last_create
    push.e 0
    conv.i.v
    pop.v.v global.steps
.code o_last_end
    push.s "end step"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v global.steps
    push.e 1
    add.i.v
    pop.v.v global.steps
    push.v global.steps
    push.e 2
    set.i.v eq
    bf going
    call.i game_end, 0
    popz.v
going:
