; Recursive Fibonacci of 35 in a script, called from the create event.
.code o_main_create
    push.e 35
    conv.i.v
    call.i fib, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v

; fib(n): if (n < 2) return n; return fib(n - 1) + fib(n - 2);
.script fib
    push.v self.argument0
    push.e 2
    set.i.v lt
    bf recurse
    push.v self.argument0
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i fib, 1
    push.v self.argument0
    push.e 2
    sub.i.v
    call.i fib, 1
    add.v.v
    ret.v
