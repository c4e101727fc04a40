; Local variables as a game's compiler lays them out: every local is listed
; in the variables chunk with scope kind -7 and the index the code gives it.
; The event and the script both have two locals; the same name sits at a
; different index in each.
.code o_main_create
.local n total
    push.i 7
    conv.i.v
    pop.v.v local.n
    push.v local.n
    call.i scale, 1
    pop.v.v local.total
    push.v local.total
    call.i show_debug_message, 1
    popz.v
    push.v local.n
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
; scale(a) = a * 6, through two locals.
.script scale
.local total factor
    push.e 6
    conv.i.v
    pop.v.v local.factor
    push.v self.argument0
    push.v local.factor
    mul.v.v
    pop.v.v local.total
    push.v local.total
    ret.v
