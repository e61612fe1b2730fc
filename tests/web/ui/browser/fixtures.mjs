// Answers of the JSON API for the stubbed browser tests, shaped as the
// program writes its records.
export const XSS = '<img src=x onerror="window.__planted=1">';

export function backTest(i, extra = {}) {
  return {
    id: `bot${i}`, ident: `bot${i}_local_X_2026-01-01_2026-01-31_2026-02-01-10-${String(i % 60).padStart(2, '0')}`,
    botPath: `strategies/bot${i}`,
    status: 'FINISHED', priority: 1767225600000 + i * 60000, numberParallelism: 1, note: null,
    totalBackTestRun: 4, totalBackTestRunDone: 4,
    backTestRequest: {
      botName: `bot${i}`, botPath: 'localhost:8888', botOrderType: 'MARKET', enableCloseMode: true,
      preFetchBar: 48, initBalance: 1000, makerFee: 0.0002, takerFee: 0.0004,
      indicatorParam: { rsi: '14,36', sma: '34' }, starDateStr: '2026-01-01', endDateStr: '2026-01-31',
      coin: 'BTCUSDT', mainInterval: '5m', exchange: 'binance_future', otherIntervals: ['1h', '4h'],
      btcDomIntervals: [], numberWorker: 1,
    },
    ...extra,
  };
}

// 130 back-tests, newest first as the server orders them.
export const BACKTESTS = Array.from({ length: 130 }, (_, i) => backTest(130 - i));
BACKTESTS[0] = backTest(130, {
  botPath: `planted/${XSS}`, ident: 'a+b c_local_X_2026-01-01_2026-01-31_2026-02-01-10-00',
  note: `Error:${XSS}\n\tat somewhere`,
  backTestRequest: { ...BACKTESTS[0].backTestRequest, indicatorParam: { [XSS]: '1,2' } },
});

export function run(i, ident) {
  return {
    id: `${ident}_rsi=${i}`, ident, config: { rsi: String(i), sma: 'x' }, done: true, path: '',
    position: i * 100, len: 100, profit: 100 - i, fee: 1.005, pnl: 99 - i, numLoss: 2, numWin: 3,
    totalTrade: 5, winLossTradeRatio: 150, maximumWinTrade: 10, maximumLossTrade: -4,
    winStreak: 2, lossStreak: 1, drawDownVal: 12.5, drawDownPer: 0.1234, runUpVal: 20, runUpPer: 0.2,
    grossProfit: 30, grossLoss: 8, netProfit: 22, avgProfit: 10, avgLoss: 4, profitFactor: 3.75,
    payoffRatio: 2.5, expectedPayoff: 4.4, maxLossStreak: 1, avgLossStreak: 1, maxWinStreak: 2,
    avgWinStreak: 1.5, avgHoldingHours: 3, avgHoldingWinningHours: 2, avgHoldingLosingHours: 4,
    winRate: 62.5, lossRate: 37.5, stdProfit: 1.2, stdLoss: 0.8, avgProfitability: 475,
    profitToDrawdownRatio: i === 0 ? 'Infinity' : 1.76, expectancy: i === 1 ? 'NaN' : 165.25,
    ...(i === 0 ? { profit: null } : {}),
  };
}

// One result report: a day of 5-minute candles, two trade pairs, a balance.
export function report() {
  const start = Date.UTC(2026, 0, 5);
  const step = 5 * 60000;
  const candleDtos = [];
  let price = 100;
  for (let i = 0; i < 288; i += 1) {
    const open = price;
    price = Math.max(50, price + Math.sin(i / 9) * 1.5 + ((i * 37) % 7 - 3) * 0.2);
    candleDtos.push({
      beginTime: start + i * step, endTime: start + (i + 1) * step - 1, open, close: price,
      high: Math.max(open, price) + 0.6, low: Math.min(open, price) - 0.6,
    });
  }
  const trade = (i, type, status, pnl, fee) => ({
    tradeTime: start + i * step, price: candleDtos[i].close.toFixed(2), status, type, pnl, amount: 1.5, fee,
    log: `symbol=BTCUSDT,pricePrecision=2,tradeLog=${status === 'exit' ? XSS : 'rsi cross'}`,
    orderPayload: '', stoplossOrderPayload: '', takeProfitOrderPayload: '',
  });
  const tradePointDtos = [
    trade(20, 'buy', 'entry', 0, 0.06), trade(80, 'sell', 'exit', 12.5, 0.06),
    trade(120, 'sell', 'entry', 0, 0.06), trade(200, 'buy', 'exit', -4.25, 0.06),
  ];
  const balanceDtos = Array.from({ length: 12 }, (_, d) => ({
    time: Date.UTC(2025, 11, 25 + d), value: 1000 + d * 8 - (d % 3) * 5,
  }));
  const drawdown = (type, value) => ({ type, value, startDate: String(start + 80 * step), endDate: String(start + 200 * step), numberTrade: 0 });
  return {
    profit: 8.25, fee: 0.24, pnl: 8.01, numLoss: 1, numWin: 1, totalTrade: 2, winLossTradeRatio: 100,
    maximumWinTrade: 12.5, maximumLossTrade: -4.25,
    drawDownVal: drawdown('val', 4.31), drawdownPer: drawdown('per', 0.004253),
    runUpVal: { type: 'val', value: 12.44, startDate: '', endDate: String(start + 80 * step), numberTrade: 0 },
    runUpPer: { type: 'per', value: 0.01244, startDate: '0', endDate: '0', numberTrade: 0 },
    grossProfit: 12.5, grossLoss: 4.25, netProfit: 8.25, avgProfit: 12.5, avgLoss: 4.25, profitFactor: 2.94117647,
    payoffRatio: 2.94117647, expectedPayoff: 4.125, maxLossStreak: 1, avgLossStreak: 1, maxWinStreak: 1,
    avgWinStreak: 1, lossStreak: { type: 'loose', count: 1, pnl: -4.25, startDate: start + 200 * step, endDate: start + 200 * step },
    winStreak: { type: 'win', count: 1, pnl: 12.5, startDate: start + 80 * step, endDate: start + 80 * step },
    avgHoldingHours: 5, avgHoldingWinningHours: 5, avgHoldingLosingHours: 6, winRate: 50, lossRate: 50,
    stdProfit: 'NaN', stdLoss: 'NaN', avgProfitability: 412.5, profitToDrawdownRatio: 1.914, expectancy: 'Infinity',
    candleDtos, chartDtos: [], tradePointDtos, balanceDtos, chartHash: '',
  };
}

export const ORDER_JSON = '{"orderId":8389765519,"symbol":"BTCUSDT","status":"NEW","side":"BUY","fills":[{"price":"42000.10","qty":"0.002"}]}';

export function online(ident, extra = {}) {
  return {
    ident, onlineId: null, status: null, startTime: Date.UTC(2026, 1, 3, 9, 30), updatedTime: 0, endTime: 0, note: null,
    onlineRequest: {
      botName: `live ${XSS}`, botPath: 'localhost:8088', botOrderType: 'MARKET', enableCloseMode: false,
      preFetchBar: 100, initBalance: 1000, makerFee: 0.0002, takerFee: 0.0004,
      indicatorParam: { rsi: '14' }, coin: 'BTCUSDT', mainInterval: '5m', exchange: 'binance_future',
      otherIntervals: ['5m', '4h'], btcDomIntervals: ['5m', '4h'], pricePrecision: 2, quantityPrecision: 3, tickSize: 1,
    },
    tradePointDtos: [
      {
        tradeTime: Date.UTC(2026, 1, 3, 10, 0), price: '42000.10', status: 'entry', type: 'buy', pnl: 0, amount: 0.002, fee: 0.03,
        log: `tradeLog=${XSS}`, orderPayload: ORDER_JSON, stoplossOrderPayload: 'stop-loss order accepted by the exchange',
        takeProfitOrderPayload: null,
      },
      {
        tradeTime: Date.UTC(2026, 1, 3, 11, 0), price: '42100.00', status: 'exit', type: 'sell', pnl: 0.2, amount: 0.002, fee: 0.03,
        log: '', orderPayload: XSS + XSS, stoplossOrderPayload: null, takeProfitOrderPayload: null,
      },
    ],
    ...extra,
  };
}
