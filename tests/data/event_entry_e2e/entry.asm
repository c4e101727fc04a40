; Event code as the step walk runs it, one instance after another: each
; instance's event is its own, whatever the one before it did. o_ctl counts
; frames and ends the game in the third. The first o_exit leaves its event
; early; the first o_kill destroys the second, whose event then does not
; run; the first o_spawn makes a third in frame 1, whose step first runs in
; frame 2; each o_deep fills a local of its own, recurses 300 calls deep in
; a script (far past the first stack block) and performs its user event,
; nested; o_with runs a with block over both o_exit.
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
    push.e 3
    set.i.v eq
    bf going
    call.i game_end, 0
    popz.v
going:
.code o_exit_step
    push.s "exit "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    push.e 1
    set.i.v eq
    bf stay
    exit.i
stay:
    push.s "after "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_kill_step
    push.s "kill "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    push.e 1
    set.i.v eq
    bf spared
    ; with (100005) instance_destroy()
    push.i 100005
    pushenv k_end
k_body:
    call.i instance_destroy, 0
    popz.v
k_end:
    popenv k_body
spared:
.code o_spawn_step
    push.s "spawn "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    push.e 1
    set.i.v eq
    bf made
    push.v global.frame
    push.e 1
    set.i.v eq
    bf made
    ; instance_create(9, 0, o_spawn)
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 9
    conv.i.v
    call.i instance_create, 3
    popz.v
made:
.code o_deep_step
.local t
    push.v self.x
    push.e 10
    mul.i.v
    pop.v.v local.t
    push.i 300
    conv.i.v
    call.i sum, 1
    pop.v.v self.total
    push.s "deep "
    conv.s.v
    push.v self.total
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i event_user, 1
    popz.v
    push.s "local "
    conv.s.v
    push.v local.t
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_deep_user
    push.s "user "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_with_step
    ; with (o_exit) show_debug_message("with " + string(x))
    push.i 1
    pushenv w_end
w_body:
    push.s "with "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
w_end:
    popenv w_body
    push.s "back "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.script sum
    push.v self.argument0
    push.e 0
    set.i.v le
    bf more
    push.d 0
    conv.d.v
    ret.v
more:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i sum, 1
    push.v self.argument0
    add.v.v
    ret.v
