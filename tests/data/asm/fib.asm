; Recursive Fibonacci: fib(20) = 6765.

;! main => real 6765
.code main
    push.e 20
    conv.i.v
    call.i fib, 1
    ret.v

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
