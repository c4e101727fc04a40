; A room change requested in the middle of the step walk: the first o_a asks
; for the next room, then performs the user event of the persistent o_p in a
; with block (which runs: a persistent instance's other events still do) and
; its own (which does not, nor do the steps of the second o_a and of o_p).
; In the next room o_b ends the game at its creation.
.code o_a_create
    push.e 0
    conv.i.v
    pop.v.v global.asked
.code o_a_step
    push.s "a step "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.asked
    push.e 0
    set.i.v eq
    bf done
    push.e 1
    conv.i.v
    pop.v.v global.asked
    call.i room_goto_next, 0
    popz.v
    ; with (o_p) event_user(0)
    push.i 1
    pushenv p_end
p_body:
    push.e 0
    conv.i.v
    call.i event_user, 1
    popz.v
p_end:
    popenv p_body
    push.e 0
    conv.i.v
    call.i event_user, 1
    popz.v
    push.s "a asked"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
done:
.code o_a_user
    push.s "a user"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_p_step
    push.s "p step"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_p_user
    push.s "p user "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_b_create
    push.s "b create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
