; The child has no events of its own: its step and draw events come from
; its parent, which o_ctl changes after the child's step: to o_b in frame 1,
; to none in frame 2 and back to o_a in frame 3. Each change rebuilds the
; event lists while the step phase walks them; o_ctl's step still runs once a
; frame, and the child runs o_a's draw again from frame 3 and its step from
; frame 4. The game ends in the fifth step.
.code o_a_step
    push.s "a step "
    conv.s.v
    push.v self.event_object
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_a_draw
    push.s "a draw"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_b_step
    push.s "b step "
    conv.s.v
    push.v self.event_object
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_ctl_create
    push.e 0
    conv.i.v
    pop.v.v global.frame
.code o_ctl_step
    push.v global.frame
    push.e 1
    add.i.v
    pop.v.v global.frame
    push.s "frame "
    conv.s.v
    push.v global.frame
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.frame
    push.e 1
    set.i.v eq
    bf not1
    ; object_set_parent(o_child, o_b)
    push.e 1
    conv.i.v
    push.e 2
    conv.i.v
    call.i object_set_parent, 2
    popz.v
not1:
    push.v global.frame
    push.e 3
    set.i.v eq
    bf not2
    ; object_set_parent(o_child, o_a)
    push.e 0
    conv.i.v
    push.e 2
    conv.i.v
    call.i object_set_parent, 2
    popz.v
not2:
    push.v global.frame
    push.e 2
    set.i.v eq
    bf notm
    push.e -1
    conv.i.v
    push.e 2
    conv.i.v
    call.i object_set_parent, 2
    popz.v
notm:
    push.v global.frame
    push.e 5
    set.i.v eq
    bf not3
    call.i game_end, 0
    popz.v
not3:
