local w = SIZE
local wall, cost, shut = {}, {}, {}
for i = 0, w - 1 do
  local wr, cr, sr = {}, {}, {}
  wall[i], cost[i], shut[i] = wr, cr, sr
  for j = 0, w - 1 do
    if i % 4 == 2 and (j + i) % 9 ~= 0 then wr[j] = 1 else wr[j] = 0 end
    cr[j] = 100000000
    sr[j] = false
  end
end
wall[w - 1][w - 1] = 0
local ox, oy = {1, -1, 0, 0}, {0, 0, 1, -1}

-- A binary heap of cells by priority.
local hp, hv, hn = {}, {}, 0
local function push(p, v)
  hn = hn + 1
  local i = hn
  while i > 1 do
    local parent = math.floor(i / 2)
    if hp[parent] <= p then break end
    hp[i], hv[i] = hp[parent], hv[parent]
    i = parent
  end
  hp[i], hv[i] = p, v
end
local function pop()
  local top = hv[1]
  local p, v = hp[hn], hv[hn]
  hp[hn], hv[hn] = nil, nil
  hn = hn - 1
  local i = 1
  while true do
    local child = i * 2
    if child > hn then break end
    if child < hn and hp[child + 1] < hp[child] then child = child + 1 end
    if p <= hp[child] then break end
    hp[i], hv[i] = hp[child], hv[child]
    i = child
  end
  if hn > 0 then hp[i], hv[i] = p, v end
  return top
end

cost[0][0] = 0
push((w - 1) * 2, 0)
local found = -1
while hn > 0 do
  local c = pop()
  local ci, cj = math.floor(c / w), c % w
  if not shut[ci][cj] then
    shut[ci][cj] = true
    if ci == w - 1 and cj == w - 1 then
      found = cost[ci][cj]
      break
    end
    for k = 1, 4 do
      local ni, nj = ci + ox[k], cj + oy[k]
      if ni >= 0 and ni < w and nj >= 0 and nj < w and wall[ni][nj] == 0 then
        local ng = cost[ci][cj] + 1
        if ng < cost[ni][nj] then
          cost[ni][nj] = ng
          push(ng + (w - 1 - ni) + (w - 1 - nj), ni * w + nj)
        end
      end
    end
  end
end
return found
