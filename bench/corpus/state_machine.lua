local n = 50
local state, timer, pos, hp = {}, {}, {}, {}
for i = 1, n do
  local k = i - 1
  state[i] = 0
  timer[i] = k % 7
  pos[i] = k * 13
  hp[i] = 10 + k % 5
end
local IDLE, CHASE, ATTACK, FLEE = 0, 1, 2, 3
for frame = 0, SIZE - 1 do
  local px = 300 + (frame * 7) % 200 - 100
  for i = 1, n do
    local dist = pos[i] - px
    if dist < 0 then dist = -dist end
    local s = state[i]
    if s == IDLE then
      timer[i] = timer[i] - 1
      if timer[i] <= 0 then
        if dist < 150 then state[i] = CHASE else timer[i] = 20 end
      end
    elseif s == CHASE then
      if pos[i] < px then pos[i] = pos[i] + 2 else pos[i] = pos[i] - 2 end
      if dist < 10 then
        state[i] = ATTACK
        timer[i] = 5
      elseif dist > 250 then
        state[i] = IDLE
        timer[i] = 30
      end
    elseif s == ATTACK then
      timer[i] = timer[i] - 1
      if timer[i] <= 0 then
        hp[i] = hp[i] - 1
        if hp[i] <= 3 then state[i] = FLEE else state[i] = CHASE end
      end
    elseif s == FLEE then
      if pos[i] < px then pos[i] = pos[i] - 3 else pos[i] = pos[i] + 3 end
      hp[i] = hp[i] + 0.25
      if hp[i] >= 12 then
        state[i] = IDLE
        timer[i] = 10
      end
    else
      state[i] = IDLE
    end
  end
end
local total = 0
for i = 1, n do total = total + (state[i] * 1000 + hp[i] * 10 + pos[i]) end
return total
