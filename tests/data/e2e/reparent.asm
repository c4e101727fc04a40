; The child has no events of its own: its step and draw events come from
; its parent, which o_ctl changes after the child's step of the first two
; frames (o_a, then o_b, then o_a again). The handlers that run, and the
; event_object they report, follow each change within the frame: the draw
; of the same frame already sees it. The game ends in the third step.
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
    push.e 2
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
    push.e 3
    set.i.v eq
    bf not3
    call.i game_end, 0
    popz.v
not3:
