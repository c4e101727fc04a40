; What the step walk hands each instance's code, and what it does after
; code changed the walk's own object: o_rel's step reads argument_relative
; before and after setting it and around a user event, which starts
; without it; the first o_self's step, o_base's, gives o_self the parent
; o_alt, whose step the second o_self runs; the first o_gone deletes its
; own object, destroying both its instances. o_ctl counts frames and ends
; the game in the second.
.code o_rel_step
    push.s "rel "
    conv.s.v
    push.v self.argument_relative
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i action_set_relative, 1
    popz.v
    push.s "rel set "
    conv.s.v
    push.v self.argument_relative
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i event_user, 1
    popz.v
    push.s "rel after "
    conv.s.v
    push.v self.argument_relative
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_rel_user
    push.s "user "
    conv.s.v
    push.v self.argument_relative
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_base_step
    push.s "base step "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    ; object_set_parent(o_self, o_alt)
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    call.i object_set_parent, 2
    popz.v
.code o_alt_step
    push.s "alt step "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_gone_step
    push.s "gone step "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    ; object_delete(o_gone), then both its instances go
    push.e 4
    conv.i.v
    call.i object_delete, 1
    popz.v
    push.i 100006
    pushenv other_end
other_body:
    call.i instance_destroy, 0
    popz.v
other_end:
    popenv other_body
    call.i instance_destroy, 0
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
    push.e 2
    set.i.v eq
    bf go_on
    call.i game_end, 0
    popz.v
go_on:
