local band, bor, bxor, lshift, rshift = bit.band, bit.bor, bit.bxor, bit.lshift, bit.rshift
local w = 30
local board, nextboard = {}, {}
local r = 5
for i = 0, w - 1 do
  local row = 0
  for j = 0, w - 1 do
    r = (r * 16807) % 2147483647
    if r % 3 == 0 then row = bor(row, lshift(1, j)) end
  end
  board[i] = row
end
for gen = 1, SIZE do
  for i = 0, w - 1 do
    local up, row, down = board[(i + w - 1) % w], board[i], board[(i + 1) % w]
    local next = 0
    for j = 0, w - 1 do
      local nb = 0
      if j > 0 then nb = nb + band(rshift(up, j - 1), 1) + band(rshift(row, j - 1), 1) + band(rshift(down, j - 1), 1) end
      nb = nb + band(rshift(up, j), 1) + band(rshift(down, j), 1)
      if j < w - 1 then nb = nb + band(rshift(up, j + 1), 1) + band(rshift(row, j + 1), 1) + band(rshift(down, j + 1), 1) end
      local cell = band(rshift(row, j), 1)
      if nb == 3 or (cell == 1 and nb == 2) then next = bor(next, lshift(1, j)) end
    end
    nextboard[i] = next
  end
  board, nextboard = nextboard, board
end
local live, check = 0, 0
for i = 0, w - 1 do
  local row = board[i]
  check = bxor(check, row)
  while row ~= 0 do
    row = band(row, row - 1)
    live = live + 1
  end
end
return live * 1000000000 + check
