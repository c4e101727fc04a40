; Locals, deep recursion and global arrays, as a game's compiler lays them
; out: every local is listed in the variables chunk with scope kind -7.
;
; twice(n) = twice(n - 1) + argument0 + half, with half a local holding the
; argument: each level adds 2n, so twice(1000) is 1000 * 1001. The callers'
; argument0 is read again after their call returns, far past the first
; growths of the interpreter stack.
.code o_main_create
.local n
    push.i 1000
    conv.i.v
    pop.v.v local.n
    push.v local.n
    call.i twice, 1
    call.i show_debug_message, 1
    popz.v
    push.v local.n
    call.i show_debug_message, 1
    popz.v
; a[0] = 1; b = a; a[1] = 2 with a global a: b shares a's array, so b[1] is 2.
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v global.a[]
    push.v global.a
    pop.v.v global.b
    push.e 2
    conv.i.v
    push.i 1
    pop.v.v global.a[]
    push.i 1
    push.v global.b[]
    call.i show_debug_message, 1
    popz.v

; One frame of profiled work, then the game ends.
.code o_main_step
    push.e 3
    conv.i.v
    call.i twice, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v

.script twice
.local half
    push.v self.argument0
    pop.v.v local.half
    push.v self.argument0
    push.e 0
    set.i.v le
    bf recurse
    push.d 0
    conv.d.v
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i twice, 1
    push.v self.argument0
    add.v.v
    push.v local.half
    add.v.v
    ret.v
