// The standard library's trade class CTrade (MQL5's Trade\Trade.mqh), as far as the add-on
// uses it, with the argument lists of the MQL5 reference. The members below `private` are the
// add-on runtime's storage (testing/mql/).
#pragma once

class CTrade {
 public:
  CTrade();
  void SetExpertMagicNumber(const ulong magic);
  void SetDeviationInPoints(const ulong deviation);
  void SetTypeFilling(const ENUM_ORDER_TYPE_FILLING filling);
  bool SetTypeFillingBySymbol(const string symbol);

  bool Buy(const double volume, const string symbol = NULL, double price = 0.0, const double sl = 0.0,
           const double tp = 0.0, const string comment = ""_s);
  bool Sell(const double volume, const string symbol = NULL, double price = 0.0, const double sl = 0.0,
            const double tp = 0.0, const string comment = ""_s);
  bool BuyLimit(const double volume, const double price, const string symbol = NULL, const double sl = 0.0,
                const double tp = 0.0, const ENUM_ORDER_TYPE_TIME type_time = ORDER_TIME_GTC,
                const datetime expiration = 0, const string comment = ""_s);
  bool SellLimit(const double volume, const double price, const string symbol = NULL, const double sl = 0.0,
                 const double tp = 0.0, const ENUM_ORDER_TYPE_TIME type_time = ORDER_TIME_GTC,
                 const datetime expiration = 0, const string comment = ""_s);
  bool BuyStop(const double volume, const double price, const string symbol = NULL, const double sl = 0.0,
               const double tp = 0.0, const ENUM_ORDER_TYPE_TIME type_time = ORDER_TIME_GTC,
               const datetime expiration = 0, const string comment = ""_s);
  bool SellStop(const double volume, const double price, const string symbol = NULL, const double sl = 0.0,
                const double tp = 0.0, const ENUM_ORDER_TYPE_TIME type_time = ORDER_TIME_GTC,
                const datetime expiration = 0, const string comment = ""_s);
  bool PositionClose(const ulong ticket, const ulong deviation = ~0ul);
  bool PositionClose(const string symbol, const ulong deviation = ~0ul);
  bool PositionModify(const ulong ticket, const double sl, const double tp);
  bool PositionModify(const string symbol, const double sl, const double tp);
  bool OrderModify(const ulong ticket, const double price, const double sl, const double tp,
                   const ENUM_ORDER_TYPE_TIME type_time, const datetime expiration,
                   const double stoplimit = 0.0);
  bool OrderDelete(const ulong ticket);

  uint ResultRetcode() const;
  string ResultRetcodeDescription() const;
  double ResultPrice() const;
  double ResultVolume() const;
  ulong ResultOrder() const;
  ulong ResultDeal() const;

 private:
  bool Send();

  MqlTradeRequest m_request;
  MqlTradeResult m_result;
  ulong m_magic;
  ulong m_deviation;
  ENUM_ORDER_TYPE_FILLING m_type_filling;
};
