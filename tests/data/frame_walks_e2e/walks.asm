; Instances that do not move, animate or wait for an alarm by themselves
; until a step asks them to: o_mover gains a speed and o_faller a gravity in
; the step of frame 2 and move in that frame's motion; o_timer sets its alarm
; in the step of frame 1 and runs its parent's alarm handler in frame 2;
; o_child runs its parent's step every frame; o_anim has no sprite and no
; animation-end handler, and its image_index advances by image_speed. The
; game ends in the end step of frame 3.
.code o_ctl_create
    push.e 0
    conv.i.v
    pop.v.v global.frame
.code o_ctl_begin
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
.code o_last_end
    push.v global.frame
    push.e 3
    set.i.v eq
    bf going
    call.i game_end, 0
    popz.v
going:
.code o_mover_step
    push.v global.frame
    push.e 2
    set.i.v eq
    bf mover_done
    push.e 3
    conv.i.v
    pop.v.v self.hspeed
mover_done:
.code o_mover_end
    push.s "mover x "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_faller_step
    push.v global.frame
    push.e 2
    set.i.v eq
    bf faller_done
    push.e 1
    conv.i.v
    pop.v.v self.gravity
faller_done:
.code o_faller_end
    push.s "faller y "
    conv.s.v
    push.v self.y
    call.i string, 1
    add.v.v
    push.s " vspeed "
    conv.s.v
    add.v.v
    push.v self.vspeed
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_timer_parent_alarm
    push.s "alarm in frame "
    conv.s.v
    push.v global.frame
    call.i string, 1
    add.v.v
    push.s " from "
    conv.s.v
    add.v.v
    push.v self.event_object
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_timer_step
    push.v global.frame
    push.e 1
    set.i.v eq
    bf timer_done
    ; alarm_set(0, 1)
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i alarm_set, 2
    popz.v
timer_done:
.code o_base_step
    push.s "base step from "
    conv.s.v
    push.v self.event_object
    call.i string, 1
    add.v.v
    push.s " for "
    conv.s.v
    add.v.v
    push.v self.object_index
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_anim_end
    push.s "anim "
    conv.s.v
    push.v self.image_index
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
