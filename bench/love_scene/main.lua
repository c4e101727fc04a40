-- The LÖVE side of the scene benchmark (bench/scene_events.cpp): COUNT
-- movers, each moving 1 px every frame in love.update (wrapping at the
-- right edge) and, by MODE, drawn as a filled 4x4 rectangle, as a 32x32
-- image loaded from sprite32.png, or not at all. Frames are counted in
-- love.update; the clock starts once frame WARMUP is on the screen and stops
-- once frame WARMUP + FRAMES is (a screenshot's callback runs when
-- everything drawn before it is done), then it prints "frames_us N" and
-- quits. love.run is LÖVE's own without its 1 ms sleep per frame, so that
-- both sides draw frames back to back; the runner's side does not sleep
-- either.
-- Usage: love bench/love_scene COUNT WARMUP FRAMES MODE  (in the folder of sprite32.png)
local count, warmup, frames, mode = 10000, 10, 300, "rectangles"
local movers = {}
local image
local frame, start = 0, 0

function love.load(args)
    count = tonumber(args[1]) or count
    warmup = tonumber(args[2]) or warmup
    frames = tonumber(args[3]) or frames
    mode = args[4] or mode
    image = love.graphics.newImage(love.image.newImageData(love.filesystem.newFileData(
        assert(io.open("sprite32.png", "rb")):read("a"), "sprite32.png")))
    for i = 0, count - 1 do
        movers[i + 1] = {x = i * 37 % 640, y = i * 53 % 480}
    end
end

function love.update()
    for i = 1, count do
        local m = movers[i]
        m.x = m.x + 1
        if m.x >= 640 then m.x = m.x - 640 end
    end
    frame = frame + 1
end

function love.draw()
    if mode == "rectangles" then
        for i = 1, count do
            local m = movers[i]
            love.graphics.rectangle("fill", m.x, m.y, 4, 4)
        end
    elseif mode == "sprites" then
        for i = 1, count do
            local m = movers[i]
            love.graphics.draw(image, m.x, m.y)
        end
    end
    if frame == warmup then
        love.graphics.captureScreenshot(function() start = love.timer.getTime() end)
    elseif frame == warmup + frames then
        love.graphics.captureScreenshot(function()
            io.write(string.format("frames_us %.0f\n", (love.timer.getTime() - start) * 1e6))
            io.flush()
            love.event.quit()
        end)
    end
end

function love.run()
    if love.load then love.load(love.arg.parseGameArguments(arg), arg) end
    if love.timer then love.timer.step() end
    return function()
        if love.event then
            love.event.pump()
            for name, a, b, c, d, e, f in love.event.poll() do
                if name == "quit" then
                    if not love.quit or not love.quit() then return a or 0 end
                end
                love.handlers[name](a, b, c, d, e, f)
            end
        end
        local dt = love.timer and love.timer.step() or 0
        if love.update then love.update(dt) end
        if love.graphics and love.graphics.isActive() then
            love.graphics.origin()
            love.graphics.clear(love.graphics.getBackgroundColor())
            if love.draw then love.draw() end
            love.graphics.present()
        end
    end
end
